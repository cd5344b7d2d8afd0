// The transfer threads against a relay endpoint whose answers the test writes, for what
// the real server never does: parts that do not add up to the announced size, a part
// post that fails in transport once, answers that are not hex text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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

}  // namespace
}  // namespace qep
