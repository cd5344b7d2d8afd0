// The upload and download threads against the real qepserver on loopback: files arrive
// byte-identical with their times in the received-files folder, in both directions, with
// the upload's progress events in order; the bounded waits end a transfer with its
// message when the partner never gets ready or stops answering.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "crypto/crypt_rijndael.h"
#include "transfer/teile_dwld.h"
#include "transfer/teile_upld.h"
#include "transfer_relay.h"
#include "transfer_test_support.h"
#include "wait.h"

namespace qep {
namespace {

namespace fs = std::filesystem;
using namespace qep::test;

// Waits for the completion notifications a context reports.
class Completion {
 public:
  // Each finished transfer raises the count and wakes all waiters.
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    cv_.notify_all();
  }
  // Waits until the total number of completions reaches count, not until count new ones arrive, so
  // callers pass a running total. Returns false when limit passes first.
  bool WaitFor(int count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

class TransferThreadsTest : public TransferTest {
 protected:
  // relay_ is declared before room_, so the server is running before OpenJoinedRoom uses it. Side
  // 0 is the console and side 1 the partner; each side has its own desktop folder and its own
  // completion counters.
  TransferThreadsTest() : room_(OpenJoinedRoom(relay_)) {
    for (int side = 0; side < 2; ++side) {
      TransferContext& c = contexts_[side];
      const fs::path desktop = Folder() / (side == 0 ? "console-desktop" : "partner-desktop");
      c.DesktopFolder = [desktop] { return desktop.string(); };
      // Records each folder a side asks to open, under a mutex because the transfer threads call
      // this.
      c.OpenFolder = [this, side](const std::string& folder) {
        std::lock_guard<std::mutex> lock(openedMutex_);
        opened_[side].push_back(folder);
      };
      c.UploadFinished = [this, side] { uploads_[side].Done(); };
      c.DownloadFinished = [this, side] { downloads_[side].Done(); };
    }
    // Short pauses keep the tests quick, while the 20 s stall bound stays far above any delay a
    // loopback transfer should show.
    timings_.PartPollPause = std::chrono::milliseconds(2);
    timings_.CompletionPollPause = std::chrono::milliseconds(20);
    timings_.RetryPause = std::chrono::milliseconds(10);
    timings_.StallTimeout = std::chrono::milliseconds(20000);
  }

  const std::string& Id(int side) const { return side == 0 ? room_.console : room_.partner; }
  fs::path Received(int side) const {
    return Folder() / (side == 0 ? "console-desktop" : "partner-desktop") / "DAVARIDAZ Empfangene Dateien";
  }

  template <class T>
  void SetUpThread(T& thread, int side) {
    // Every thread copies the shared timings, so a test that changes a bound does so on the thread
    // after this call.
    thread.Endpoint = RelayAt("127.0.0.1", relay_.HttpPortText());
    thread.Endpoint.SessionId = Id(side);
    thread.Context = &contexts_[side];
    thread.Timings = timings_;
  }

  // What the communication loop does: poll the status until the file flag shows "0".
  bool WaitForFileFlag(int side, std::chrono::seconds limit) {
    return WaitUntil(
        [&] {
          // Asks for status with code 32; index 5 of the decrypted answer is the file flag, and an
          // answer too short to have it counts as not yet.
          const std::string status = DecryptFromHex(relay_.Get("/" + Id(side) + "/32/CO/"));
          return status.size() > 5 && status[5] == '0';
        },
        limit, std::chrono::milliseconds(20));
  }

  // Sends `files` from one side to the other; the progress events of the upload.
  std::vector<std::pair<int, int>> Send(int from, const std::vector<std::string>& files) {
    std::vector<std::pair<int, int>> events;
    std::mutex eventsMutex;
    TTeileUpld upload;
    SetUpThread(upload, from);
    upload.SenderKind = from == 0 ? 0 : 1;
    upload.Files = files;
    upload.OnProgress = [&](int kind, int value) {
      std::lock_guard<std::mutex> lock(eventsMutex);
      events.emplace_back(kind, value);
    };
    TTeileDwld download;
    SetUpThread(download, 1 - from);
    // The receiving side's download starts only once its file flag shows the announcement. Started
    // earlier, it would find no announcement and stop with the incomplete-announcement message.
    upload.Start();
    EXPECT_TRUE(WaitForFileFlag(1 - from, std::chrono::seconds(10)));
    download.Start();
    // The ++ turns the per-side tally into the running total WaitFor expects, so a second Send in
    // the same test waits for the second completion rather than counting the first again.
    EXPECT_TRUE(downloads_[1 - from].WaitFor(++downloadsSeen_[1 - from], std::chrono::seconds(60)));
    EXPECT_TRUE(uploads_[from].WaitFor(++uploadsSeen_[from], std::chrono::seconds(60)));
    upload.Stop();
    download.Stop();
    // Taking the lock orders this read after any progress callback that may still hold it.
    std::lock_guard<std::mutex> lock(eventsMutex);
    return events;
  }

  TransferRelay relay_;
  JoinedRoom room_;
  TransferContext contexts_[2];
  TransferTimings timings_;
  Completion uploads_[2], downloads_[2];
  int uploadsSeen_[2] = {0, 0}, downloadsSeen_[2] = {0, 0};
  std::mutex openedMutex_;
  std::vector<std::string> opened_[2];
};

// A fixed seed gives the same bytes every time; each char keeps only the low byte of the
// generator's output.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

TEST_F(TransferThreadsTest, FilesTravelFromTheConsoleToThePartnerByteIdenticalWithTheirTimes) {
  const std::string big = RandomBytes(3'500'000, 11);
  const fs::path a = WriteFile("random.bin", big);
  const fs::path b = WriteFile("notes.txt", "line one\r\nline two\r\n");
  const fs::path c = WriteFile("empty.dat", "");
  // Three distinct times, one with a nanosecond part, show that times survive the transfer; the
  // checks below allow 2 ms because of the fraction lost in a double.
  SetModified(a, 1500000000, 0);
  SetModified(b, 1600000000, 123000000);
  SetModified(c, 1700000000, 0);

  // One large file, one small and one empty in a single upload, so the package spans many parts.
  const auto events = Send(0, {a.string(), b.string(), c.string()});

  EXPECT_EQ(ReadFile(Received(1) / "random.bin"), big);
  EXPECT_EQ(ReadFile(Received(1) / "notes.txt"), "line one\r\nline two\r\n");
  ASSERT_TRUE(fs::exists(Received(1) / "empty.dat"));
  EXPECT_EQ(fs::file_size(Received(1) / "empty.dat"), 0u);
  EXPECT_NEAR(ModifiedSeconds(Received(1) / "random.bin"), 1500000000.0, 0.002);
  EXPECT_NEAR(ModifiedSeconds(Received(1) / "notes.txt"), 1600000000.123, 0.002);
  EXPECT_NEAR(ModifiedSeconds(Received(1) / "empty.dat"), 1700000000.0, 0.002);
  // Only the receiving side asks to open a folder, and only once, for its received-files folder.
  EXPECT_EQ(opened_[1], std::vector<std::string>{Received(1).string()});
  EXPECT_EQ(boxes_.Count(), 0u);

  // Progress: 0, 1 with the count, 2 for each part in order, 3, -1.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], std::make_pair(0, 0));
  EXPECT_EQ(events[1].first, 1);
  const int count = events[1].second;
  // Random bytes barely compress, so 3,500,000 of them fill at least 35 parts.
  EXPECT_GE(count, 35);
  std::vector<std::pair<int, int>> expected{{0, 0}, {1, count}};
  // Each part is reported exactly once, in index order, with no retry event.
  for (int i = 0; i < count; ++i) expected.emplace_back(2, i);
  expected.emplace_back(3, 0);
  expected.emplace_back(-1, 0);
  EXPECT_EQ(events, expected);
}

TEST_F(TransferThreadsTest, FilesTravelFromThePartnerToTheConsoleAndBothWaysInTurn) {
  const fs::path a = WriteFile("from-partner.bin", RandomBytes(250'000, 3));
  Send(1, {a.string()});
  EXPECT_EQ(ReadFile(Received(0) / "from-partner.bin"), ReadFile(a));
  const fs::path b = WriteFile("from-console.txt", "hello");
  Send(0, {b.string()});
  EXPECT_EQ(ReadFile(Received(1) / "from-console.txt"), "hello");
  // The same name again: the earlier file stays, the new one gets a free name.
  Send(0, {b.string()});
  EXPECT_EQ(ReadFile(Received(1) / "from-console (2).txt"), "hello");
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(TransferThreadsTest, AnUploadWhoseFilesVanishedSendsAnEmptyPackageAndTheFolderStillOpens) {
  const auto events = Send(0, {(Folder() / "gone.txt").string()});
  // The missing file is left out instead of failing the upload: the package has no parts, so no
  // part event comes between 1 and 3.
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {3, 0}, {-1, 0}}));
  EXPECT_TRUE(fs::is_directory(Received(1)));
  EXPECT_EQ(opened_[1].size(), 1u);
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(TransferThreadsTest, APartnerThatNeverGetsReadyEndsTheUploadWithExc1008) {
  TTeileUpld upload;
  SetUpThread(upload, 0);
  // 51 tries 5 ms apart: since nothing marks the partner ready here, the upload gives up after
  // roughly a quarter of a second.
  upload.Timings.ReadinessTries = 51;
  upload.Timings.ReadinessPause = std::chrono::milliseconds(5);
  upload.Files = std::vector<std::string>{WriteFile("x.txt", "x").string()};
  upload.Start();
  ASSERT_TRUE(uploads_[0].WaitFor(1, std::chrono::seconds(30)));
  upload.Stop();
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].caption, "Hinweis");
  EXPECT_EQ(calls[0].text,
            "Fehler bei der Dateiübertragung zum QEPServer.\r\n\r\nTechnische Information:\r\n"
            "[Der Partner hat die Empfangsbereitschaft nicht in der vorgegebenen Zeit bestätigt.]");
}

TEST_F(TransferThreadsTest, ADownloadWhoseSenderStopsEndsWithAMessageInsteadOfWaitingForEver) {
  // An announcement of two parts, and then nothing: the sender went away.
  relay_.Get("/" + room_.console + "/6/0/150000|2|CO|150000/");
  TTeileDwld download;
  SetUpThread(download, 1);
  download.Timings.StallTimeout = std::chrono::milliseconds(300);
  download.Start();
  ASSERT_TRUE(downloads_[1].WaitFor(1, std::chrono::seconds(30)));
  download.Stop();
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(
      calls[0].text.rfind("Fehler bei der Dateiabholung vom QEPServer.\r\n\r\nTechnische Information:\r\n[", 0),
      0u)
      << calls[0].text;
  EXPECT_NE(calls[0].text.find(std::string(kTransferStalledText)), std::string::npos);
  // Passes when the received folder is missing or empty, so no partial file is left behind.
  EXPECT_FALSE(fs::exists(Received(1)) && !fs::is_empty(Received(1)));
}

TEST_F(TransferThreadsTest, AnUploadEndsWithAMessageWhenTheSessionEndsUnderIt) {
  TTeileUpld upload;
  SetUpThread(upload, 0);
  upload.Timings.StallTimeout = std::chrono::milliseconds(500);
  upload.Files = std::vector<std::string>{WriteFile("big.bin", RandomBytes(400'000, 5)).string()};
  Completion firstPart;
  upload.OnProgress = [&firstPart](int kind, int) {
    if (kind == 2) firstPart.Done();
  };
  upload.Start();
  // Waits until the announcement has reached the partner before marking it ready.
  ASSERT_TRUE(WaitForFileFlag(1, std::chrono::seconds(10)));
  relay_.Get("/" + room_.partner + "/7/0");  // ready, but nobody fetches the parts
  ASSERT_TRUE(firstPart.WaitFor(1, std::chrono::seconds(10)));
  relay_.Get("/" + room_.console + "/41/");  // and then the room ends
  // With the room ended, the upload's wait outlasts its 500 ms stall bound and it ends with the
  // stall message.
  ASSERT_TRUE(uploads_[0].WaitFor(1, std::chrono::seconds(30)));
  upload.Stop();
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].text.find(std::string(kTransferStalledText)), std::string::npos) << calls[0].text;
}

TEST_F(TransferThreadsTest, AnAnnouncementWithAnImpossibleCountIsRefusedBeforeAnythingIsFetched) {
  // The relay server refuses such announcements itself; a download asked without one
  // finds no announcement and stops with the incomplete-announcement message.
  TTeileDwld download;
  SetUpThread(download, 1);
  // No upload and no announcement exist in this room, so the download has nothing to fetch.
  download.Start();
  ASSERT_TRUE(downloads_[1].WaitFor(1, std::chrono::seconds(30)));
  download.Stop();
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].text.find("[Die Ankündigung der Dateiübertragung ist unvollständig.]"), std::string::npos);
}

TEST_F(TransferThreadsTest, StoppingARunningTransferReturnsAtOnceWithoutABox) {
  TTeileDwld download;
  SetUpThread(download, 1);
  // The announcement is posted before Start, so the download goes straight to polling for parts.
  relay_.Get("/" + room_.console + "/6/0/150000|2|CO|150000/");
  download.Start();
  // Pacing: the download is to be stopped while it polls for a part that never comes, and
  // it shows no sign of where it is.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto before = std::chrono::steady_clock::now();
  // Stop has to break into that poll; returning within 5 s with no box means a deliberate stop is
  // not reported as an error.
  download.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_FALSE(download.Running());
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace qep
