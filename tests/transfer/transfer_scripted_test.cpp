// The transfer threads against a relay endpoint whose answers the test writes, for what
// the real server never does: parts that do not add up to the announced size, a part
// post that fails in transport once, answers that are not hex text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>

#include "crypto/crypt_rijndael.h"
#include "support/memory_stream.h"
#include "test_endpoint.h"
#include "transfer/datei_transfer.h"
#include "transfer/teile_dwld.h"
#include "transfer/teile_upld.h"
#include "transfer_test_support.h"

namespace qep {
namespace {

namespace fs = std::filesystem;
using namespace qep::test;

std::string Incompressible(std::size_t n) {
  std::mt19937 random(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// The part index of an indexed post or fetch: /ID/CODE/0/INDEX/suffix.
int IndexOf(const RecordedRequest& r) {
  const auto a = r.target.find("/0/", r.target.find('/', 1));
  return std::stoi(r.target.substr(a + 3));
}

int CodeOf(const RecordedRequest& r) {
  // /ID/CODE/...
  const auto a = r.target.find('/', 1);
  if (a == std::string::npos) return -1;
  const auto b = r.target.find('/', a + 1);
  return std::stoi(r.target.substr(a + 1, b - a - 1));
}

class ScriptedRelayTest : public TransferTest {
 protected:
  ScriptedRelayTest() {
    context_.DesktopFolder = [this] { return (Folder() / "desktop").string(); };
    context_.UploadFinished = [this] { Done(); };
    context_.DownloadFinished = [this] { Done(); };
  }
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    cv_.notify_all();
  }
  bool WaitDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_ > 0; });
  }
  template <class T>
  void SetUpThread(T& thread, const TestEndpoint& endpoint) {
    thread.Endpoint = RelayAt("127.0.0.1", endpoint.PortText());
    thread.Endpoint.SessionId = "abc";
    thread.Context = &context_;
    thread.Timings.PartPollPause = std::chrono::milliseconds(1);
    thread.Timings.RetryPause = std::chrono::milliseconds(1);
    thread.Timings.CompletionPollPause = std::chrono::milliseconds(1);
    thread.Timings.StallTimeout = std::chrono::milliseconds(3000);
  }

  TransferContext context_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int done_ = 0;
};

TEST_F(ScriptedRelayTest, PartsThatDoNotAddUpToTheAnnouncedSizeGiveExc1007AndNoFile) {
  // A real package of one file, announced one part longer than it is.
  TDateiTransfer sender;
  const fs::path file = WriteFile("a.txt", std::string(1000, 'a'));
  sender.PackFileList({file.string()});
  sender.Package.Rewind();
  sender.SplitIntoParts();
  const std::string part = sender.Parts[0]->ToString();
  const std::int32_t claimed = sender.PackageSize + 5;
  TestEndpoint endpoint([&](const RecordedRequest& r) {
    switch (CodeOf(r)) {
      case 7:
        return Reply(200, EncryptToHex("0\\" + std::to_string(claimed) + "\\1\\CO"));
      case 12:
        return Reply(200, EncryptToHex("0"));
      case 10:
        return Reply(200, part);
      default:
        return Reply(200, EncryptToHex("0"));
    }
  });
  TTeileDwld download;
  SetUpThread(download, endpoint);
  download.Start();
  ASSERT_TRUE(WaitDone());
  download.Stop();
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].caption, "Hinweis");
  EXPECT_EQ(calls[0].text,
            "Fehler bei der Dateiabholung vom QEPServer.\r\n\r\nTechnische Information:\r\n"
            "[Die Anzahl der erhaltenen Daten stimmt nicht mit dem Versender überein.]");
  EXPECT_FALSE(fs::exists(Folder() / "desktop" / "DAVARIDAZ Empfangene Dateien" / "a.txt"));
  // No confirmation for a transfer that failed.
  for (const auto& r : endpoint.Requests()) EXPECT_NE(CodeOf(r), 13);
}

TEST_F(ScriptedRelayTest, AnAnnouncementWhoseCountDoesNotFitItsSizeIsRefusedBeforeAnyFetch) {
  TestEndpoint endpoint([](const RecordedRequest& r) {
    if (CodeOf(r) == 7) return Reply(200, EncryptToHex("0\\100\\2000000000\\CO"));
    return Reply(200, EncryptToHex("0"));
  });
  TTeileDwld download;
  SetUpThread(download, endpoint);
  download.Start();
  ASSERT_TRUE(WaitDone());
  download.Stop();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_NE(boxes_.Calls()[0].text.find("ungültige Größe oder Teilezahl"), std::string::npos);
  for (const auto& r : endpoint.Requests()) EXPECT_NE(CodeOf(r), 10);
}

TEST_F(ScriptedRelayTest, APartThatFailsInTransportShowsProgress4AndIsSentAgainOnce) {
  std::atomic<int> posts{0};
  std::mutex bodiesMutex;
  std::vector<std::string> bodies;
  TestEndpoint endpoint([&](const RecordedRequest& r) {
    switch (CodeOf(r)) {
      case 9: {
        std::lock_guard<std::mutex> lock(bodiesMutex);
        bodies.push_back(r.body);
        return ++posts == 1 ? Reply(500, "") : Reply(200, "");
      }
      case 8:
      case 11:
      case 14:
        return Reply(200, EncryptToHex("0"));
      default:
        return Reply(200, EncryptToHex("0"));
    }
  });
  std::mutex eventsMutex;
  std::vector<std::pair<int, int>> events;
  TTeileUpld upload;
  SetUpThread(upload, endpoint);
  upload.Files = std::vector<std::string>{WriteFile("b.bin", std::string(150000, 'b')).string()};
  upload.OnProgress = [&](int kind, int value) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.emplace_back(kind, value);
  };
  upload.Start();
  ASSERT_TRUE(WaitDone());
  upload.Stop();
  EXPECT_EQ(boxes_.Count(), 0u);
  // The package compresses to one part: it fails once, is sent again and counted once.
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {4, 0}, {2, 0}, {3, 0}, {-1, 0}}));
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], bodies[1]);
}

TEST_F(ScriptedRelayTest, AnswersThatAreNotHexTextInsideTheLoopsAreOnlyAnotherTry) {
  std::atomic<int> waits{0};
  TestEndpoint endpoint([&](const RecordedRequest& r) {
    switch (CodeOf(r)) {
      case 11:
        return ++waits < 3 ? Reply(200, "not hex at all") : Reply(200, EncryptToHex("0"));
      case 9:
        return Reply(200, "");
      default:
        return Reply(200, EncryptToHex("0"));
    }
  });
  TTeileUpld upload;
  SetUpThread(upload, endpoint);
  upload.Files = std::vector<std::string>{WriteFile("c.txt", "c").string()};
  upload.Start();
  ASSERT_TRUE(WaitDone());
  upload.Stop();
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_GE(waits.load(), 3);
}

TEST_F(ScriptedRelayTest, AReceiverStillUnpackingKeepsTheSenderWaitingBeyondTheStallBound) {
  const auto start = std::chrono::steady_clock::now();
  TestEndpoint endpoint([&](const RecordedRequest& r) {
    if (CodeOf(r) == 9) return Reply(200, "");
    if (CodeOf(r) == 14 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
      return Reply(200, EncryptToHex("1"));
    }
    return Reply(200, EncryptToHex("0"));
  });
  TTeileUpld upload;
  SetUpThread(upload, endpoint);
  upload.Timings.StallTimeout = std::chrono::milliseconds(200);
  upload.Files = std::vector<std::string>{WriteFile("d.txt", "d").string()};
  upload.Start();
  ASSERT_TRUE(WaitDone());
  upload.Stop();
  EXPECT_EQ(boxes_.Count(), 0u);

  // Past the completion bound the upload ends with the stall message.
  done_ = 0;
  TestEndpoint never([](const RecordedRequest& r) {
    if (CodeOf(r) == 9) return Reply(200, "");
    if (CodeOf(r) == 14) return Reply(200, EncryptToHex("1"));
    return Reply(200, EncryptToHex("0"));
  });
  TTeileUpld second;
  SetUpThread(second, never);
  second.Timings.CompletionTimeout = std::chrono::milliseconds(300);
  second.Files = std::vector<std::string>{WriteFile("e.txt", "e").string()};
  second.Start();
  ASSERT_TRUE(WaitDone());
  second.Stop();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_NE(boxes_.Calls()[0].text.find(std::string(kTransferStalledText)), std::string::npos);
}

// What a server that does not know the window answers to it: its unknown-command text, an
// HTTP error, or something that is not hex text. Either way both sides keep to the plain
// one-part form and the files arrive.
TEST_F(ScriptedRelayTest, ServersWithoutTheWindowGetThePlainForm) {
  const EndpointReply windowAnswers[] = {Reply(200, EncryptToHex("Unbekannter Befehl")), Reply(404, "not found"),
                                         Reply(200, "xyz")};
  TDateiTransfer sender;
  sender.PackFileList({WriteFile("f.bin", Incompressible(150000)).string()});
  ASSERT_EQ(sender.PartCount(), 2u);
  for (const EndpointReply& windowAnswer : windowAnswers) {
    done_ = 0;
    std::atomic<int> fetched{0};
    TestEndpoint endpoint([&](const RecordedRequest& r) {
      switch (CodeOf(r)) {
        case 90:
          return windowAnswer;
        case 7:
          return Reply(200, EncryptToHex("0\\" + std::to_string(sender.PackageSize) + "\\2\\CO"));
        case 10:
          return Reply(200, sender.EncipheredPart(std::size_t(fetched++))->ToString());
        case 9:
          return Reply(200, "");
        default:
          return Reply(200, EncryptToHex("0"));
      }
    });
    TTeileUpld upload;
    SetUpThread(upload, endpoint);
    upload.Files = std::vector<std::string>{(Folder() / "f.bin").string()};
    upload.Start();
    ASSERT_TRUE(WaitDone());
    upload.Stop();
    done_ = 0;
    TTeileDwld download;
    SetUpThread(download, endpoint);
    download.Start();
    ASSERT_TRUE(WaitDone());
    download.Stop();
    EXPECT_EQ(boxes_.Count(), 0u) << windowAnswer.body;
    std::multiset<int> codes;
    for (const auto& r : endpoint.Requests()) codes.insert(CodeOf(r));
    EXPECT_EQ(codes.count(9), 2u);
    EXPECT_EQ(codes.count(10), 2u);
    EXPECT_EQ(codes.count(91) + codes.count(92), 0u);
    EXPECT_EQ(download.WrittenFiles().size(), 1u);
    fs::remove_all(Folder() / "desktop");
  }
}

// A server with a window of two parts: the sender posts ahead by index, two parts in one
// request, without waiting for each part to be handed on; it asks for the window when it
// is two parts ahead, sends a post that failed again as it was, and skips or repeats no
// part.
TEST_F(ScriptedRelayTest, PartsGoAheadByIndexUpToTheWindow) {
  std::mutex mutex;
  std::vector<int> posted;
  std::vector<std::string> bodies;
  int stored = 0;
  int windowQueries = 0;
  TestEndpoint endpoint([&](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    switch (CodeOf(r)) {
      case 90:
        // The receiver keeps up: every stored part has been fetched once the sender asks.
        ++windowQueries;
        return Reply(200, EncryptToHex("2\\" + std::to_string(stored)));
      case 91:
        posted.push_back(IndexOf(r));
        bodies.push_back(r.body);
        if (posted.size() == 1) return Reply(500, "");  // the first post fails in transport
        EXPECT_EQ(IndexOf(r), stored) << "not the next part";
        stored = IndexOf(r) + int((r.body.size() + 99999) / 100000);
        return Reply(200, EncryptToHex("0"));
      case 9:
      case 11:
        ADD_FAILURE() << "a plain part request with a window";
        return Reply(500, "");
      default:
        return Reply(200, EncryptToHex("0"));
    }
  });
  std::mutex eventsMutex;
  std::vector<std::pair<int, int>> events;
  TTeileUpld upload;
  SetUpThread(upload, endpoint);
  upload.Files = std::vector<std::string>{WriteFile("g.bin", Incompressible(450000)).string()};
  upload.OnProgress = [&](int kind, int value) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.emplace_back(kind, value);
  };
  upload.Start();
  ASSERT_TRUE(WaitDone());
  upload.Stop();
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(posted, (std::vector<int>{0, 0, 2, 4}));
  ASSERT_EQ(bodies.size(), 4u);
  EXPECT_EQ(bodies[0], bodies[1]);
  EXPECT_EQ(bodies[0].size(), 200000u);
  EXPECT_EQ(bodies[2].size(), 200000u);
  EXPECT_EQ(stored, 5);
  EXPECT_EQ(windowQueries, 3);  // at the start, after parts 0-1 and after parts 2-3
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{
                        {0, 0}, {1, 5}, {4, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 0}, {-1, 0}}));
}

// The receiver fetches by index, cuts an answer of several parts apart and checks every
// part against the size of its place: an answer that is not whole parts (a server fault
// or a part of another transfer) stops the download with Exc1007 and writes nothing; an
// empty answer only means "not yet".
TEST_F(ScriptedRelayTest, IndexedPartsAreCutApartAndCheckedAgainstTheirPlaces) {
  TDateiTransfer sender;
  sender.PackFileList({WriteFile("h.bin", Incompressible(250000)).string()});
  ASSERT_EQ(sender.PartCount(), 3u);
  struct Case {
    const char* what;
    std::function<std::string(int index)> part;
    bool arrives;
  };
  const auto part = [&](int i) { return sender.EncipheredPart(std::size_t(i))->ToString(); };
  const Case cases[] = {
      {"every part as sent", part, true},
      {"parts 1 and 2 in one answer", [&](int i) { return i == 1 ? part(1) + part(2) : part(i); }, true},
      {"part 1 with half of part 2", [&](int i) { return i == 1 ? part(1) + part(2).substr(0, 25000) : part(i); }, false},
      {"part 1 cut short", [&](int i) { return sender.EncipheredPart(std::size_t(i))->ToString().substr(0, i == 1 ? 99999 : std::string::npos); }, false},
      {"the last part too long", [&](int i) { return sender.EncipheredPart(std::size_t(i))->ToString() + (i == 2 ? "x" : ""); }, false},
  };
  for (const Case& c : cases) {
    done_ = 0;
    boxes_.Clear();
    std::atomic<int> notYet{0};
    std::vector<int> asked;
    std::mutex mutex;
    TestEndpoint endpoint([&](const RecordedRequest& r) {
      switch (CodeOf(r)) {
        case 90:
          return Reply(200, EncryptToHex("16\\0"));
        case 7:
          return Reply(200, EncryptToHex("0\\" + std::to_string(sender.PackageSize) + "\\3\\CO"));
        case 92: {
          std::lock_guard<std::mutex> lock(mutex);
          asked.push_back(IndexOf(r));
          if (notYet++ < 2) return Reply(200, "");  // not arrived yet
          return Reply(200, c.part(IndexOf(r)));
        }
        case 10:
        case 12:
          ADD_FAILURE() << "a plain fetch with a window";
          return Reply(500, "");
        default:
          return Reply(200, EncryptToHex("0"));
      }
    });
    TTeileDwld download;
    SetUpThread(download, endpoint);
    download.Start();
    ASSERT_TRUE(WaitDone());
    download.Stop();
    if (c.arrives) {
      EXPECT_EQ(boxes_.Count(), 0u) << c.what;
      const std::vector<int> expected =
          c.part(1).size() > 100000 ? std::vector<int>{0, 0, 0, 1} : std::vector<int>{0, 0, 0, 1, 2};
      EXPECT_EQ(asked, expected) << c.what;
      ASSERT_EQ(download.WrittenFiles(), std::vector<std::string>{"h.bin"}) << c.what;
      EXPECT_EQ(ReadFile(Folder() / "desktop" / "DAVARIDAZ Empfangene Dateien" / "h.bin"), Incompressible(250000));
    } else {
      ASSERT_EQ(boxes_.Count(), 1u) << c.what;
      EXPECT_NE(boxes_.Calls()[0].text.find("Die Anzahl der erhaltenen Daten"), std::string::npos) << c.what;
      EXPECT_TRUE(download.WrittenFiles().empty()) << c.what;
    }
    fs::remove_all(Folder() / "desktop");
  }
}

}  // namespace
}  // namespace qep
