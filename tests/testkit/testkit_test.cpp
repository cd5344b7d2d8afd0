// The test kit itself: a temporary folder goes with everything in it, a wait ends as soon
// as its condition holds and runs the installed pause only where it was asked for, child
// processes report how they ended and do not outlive their object, and the relay server
// answers on its ports or says why it did not start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "ports.h"
#include "relay_server.h"
#include "temp_folder.h"
#include "wait.h"

namespace qep::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TempFolder, GoesWithEverythingInItEvenWhatATestMadeUnreadable) {
  fs::path kept;
  {
    TempFolder folder("qep-kit");
    kept = folder.Path();
    ASSERT_TRUE(fs::is_directory(kept));
    fs::create_directories(folder / "locked" / "deeper");
    std::ofstream(folder / "locked" / "deeper" / "file") << "content";
    // The file and then its parent lose every permission, so the TempFolder destructor must
    // restore rights before it can enter and delete them.
    fs::permissions(folder / "locked" / "deeper" / "file", fs::perms::none);
    fs::permissions(folder / "locked", fs::perms::none);
    // A second folder with the same prefix must get a different name.
    TempFolder other("qep-kit");
    EXPECT_NE(other.Path(), folder.Path());
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(WaitUntil, EndsAtTheFirstLookThatHoldsAndFailsWhenTheTimeIsUp) {
  int looks = 0;
  // The condition first holds on the third look, so the wait ends there and does not run to the
  // ten-second timeout.
  EXPECT_TRUE(WaitUntil([&] { return ++looks == 3; }, 10s, 1ms));
  EXPECT_EQ(looks, 3);

  looks = 0;
  // Even with a zero timeout the condition is looked at at least once before the wait fails.
  EXPECT_FALSE(WaitUntil([&] { return ++looks < 0; }, 0ms));
  EXPECT_GE(looks, 1);

  // The last look comes after the deadline: a condition met just then still counts.
  bool late = false;
  // The first look returns false and sets late; with the deadline already passed, Poll's final
  // look returns true.
  EXPECT_TRUE(WaitUntil([&] { return std::exchange(late, true); }, 0ms));
}

std::atomic<int> pauses{0};
void CountingPause(std::chrono::milliseconds poll) {
  ++pauses;
  std::this_thread::sleep_for(poll);
}

// Three looks mean two pauses between them; PollUntil and a wait on another thread must leave the
// count at 2.
TEST(WaitUntil, RunsTheInstalledPauseOnlyOnItsOwnThreadAndNeverInPollUntil) {
  SetWaitPause(&CountingPause);
  int looks = 0;
  EXPECT_TRUE(WaitUntil([&] { return ++looks == 3; }, 10s, 1ms));
  EXPECT_EQ(pauses.load(), 2);

  looks = 0;
  EXPECT_TRUE(PollUntil([&] { return ++looks == 3; }, 10s, 1ms));
  // This thread did not install the pause, so its WaitUntil sleeps instead of calling
  // CountingPause.
  std::thread other([] {
    int otherLooks = 0;
    EXPECT_TRUE(WaitUntil([&] { return ++otherLooks == 3; }, 10s, 1ms));
  });
  other.join();
  EXPECT_EQ(pauses.load(), 2);
  // Removes the pause again, so later tests in this program wait with plain sleeps.
  SetWaitPause(nullptr);
}

struct ExitCase {
  const char* name;
  std::vector<std::string> argv;
  int exitCode;
};
void PrintTo(const ExitCase& run, std::ostream* out) { *out << run.name; }

class ChildExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ChildExit, ReportsHowTheProgramEnded) { EXPECT_EQ(RunProgram(GetParam().argv), GetParam().exitCode); }

// The test expects 128 plus the signal number for a program killed by a signal, and 127 for a
// program that cannot be started.
INSTANTIATE_TEST_SUITE_P(Cases, ChildExit,
                         ::testing::Values(ExitCase{"success", {"true"}, 0},
                                           ExitCase{"status", {"sh", "-c", "exit 3"}, 3},
                                           ExitCase{"signal", {"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
                                           ExitCase{"missing", {"/nonexistent/qep-program"}, 127}),
                         [](const auto& run) { return std::string(run.param.name); });

TEST(ChildProcess, GetsItsEnvironmentAndOutputFileAndIsStoppedWithItsObject) {
  TempFolder folder("qep-kit");
  const fs::path output = folder / "out.txt";
  EXPECT_EQ(
      RunProgram({"sh", "-c", "echo \"$QEP_KIT_VALUE\"; echo oops >&2"}, {{"QEP_KIT_VALUE", "seen"}}, output), 0);
  EXPECT_EQ(ReadAll(output), "seen\noops\n");

  pid_t pid = -1;
  {
    ChildProcess sleeper({"sleep", "60"});
    pid = sleeper.Pid();
    EXPECT_TRUE(sleeper.Running());
    EXPECT_FALSE(sleeper.WaitForExit(0ms));
    // The child is left stopped, so the object must end it even though it cannot run to its own
    // exit.
    sleeper.Signal(SIGSTOP);  // a stopped child, like a paused relay server, still goes
  }
  // A kill with signal 0 only checks whether the pid still exists; failure means the child is
  // gone.
  EXPECT_NE(::kill(pid, 0), 0) << "the child outlived its object";
}

TEST(Ports, AFreePortCanBeListenedOnAndIsFoundOnceSomethingListens) {
  const unsigned short port = FreePort();
  // Nothing listens on the port yet, so a zero-time check must report false.
  EXPECT_FALSE(WaitForPort(port, 0ms));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_TRUE(WaitForPort(port, 5s));
  ::close(fd);
}

// The first line of the answer to one request on a fresh connection.
std::string StatusLine(unsigned short port, const std::string& target) {
  // Returns an empty string when nothing accepts the connection.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string answer;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buffer[4096];
    ssize_t n;
    // Reads only until the first CRLF arrives; when none comes before the peer closes, the whole
    // answer is returned.
    while (answer.find("\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
      answer.append(buffer, std::size_t(n));
    }
  }
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

TEST(RelayServer, AnswersOnItsHttpPortAndHoldsItsFastPort) {
  // The operators are given in both forms, "name@code" and a bare name.
  RelayServer relay({"Anna@A1", "Bob"});
  EXPECT_EQ(StatusLine(relay.HttpPort(), "/0/31/47000016/1"), "HTTP/1.1 200 OK");
  // A fast port of 0 would mean the server could not bind it, and WaitForPort on port 0 would say
  // nothing useful.
  ASSERT_NE(relay.FastPort(), 0);
  EXPECT_TRUE(WaitForPort(relay.FastPort(), 5s));
  EXPECT_TRUE(fs::exists(relay.Database()));
}

TEST(RelayServer, ThatCannotStartSaysWhyInsteadOfWaiting) {
  RelayOptions options;
  options.logLevel = "warning";
  // A value that is not a number for --max-rooms must make the server fail at start, and the error
  // text has to name the option.
  options.arguments = {"--max-rooms", "not-a-number"};
  try {
    RelayServer relay({}, options);
    FAIL() << "a server with a bad option started";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("max-rooms"), std::string::npos) << error.what();
  }
  // Adding the same operator twice makes the constructor throw.
  EXPECT_THROW(RelayServer({"Anna@A1", "Anna@A1"}), std::runtime_error);  // the same operator twice
}

}  // namespace
}  // namespace qep::test
