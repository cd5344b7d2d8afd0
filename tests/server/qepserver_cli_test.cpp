// The qepserver program itself: administration subcommands on a temporary database, and
// a served run on a free port that answers over HTTP and stops on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "child_process.h"
#include "crypto/crypt_rijndael.h"
#include "support/memory_stream.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

using namespace std::chrono_literals;

// Outcome of one run; exitCode stays -1 if popen fails or the child ends by a signal, so a test
// that expects 0 or 1 fails in either case.
struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

// Runs the program with the shell, stdout and stderr together.
ProgramRun RunServer(const std::string& args) {
  ProgramRun run;
  // With "2>&1" the refusal messages that tests search for also arrive in the pipe. The arguments
  // pass through the shell unquoted, so callers quote keys with spaces or backslashes themselves,
  // as in 'Bob Baker'.
  const std::string command = std::string(QEPSERVER_PATH) + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  // pclose waits for the child and returns its wait status, which WIFEXITED and WEXITSTATUS decode
  // into the exit code.
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class QepServerProgramTest : public ::testing::Test {
 protected:
  // Each run in one test names the same file in the fixture's fresh folder, so state carries from
  // run to run but never between tests.
  std::string Db() const { return "--db " + (dir_.Path() / "server.db").string(); }
  test::TempFolder dir_;
};

TEST_F(QepServerProgramTest, VersionNamesTheProtocol) {
  const ProgramRun run = RunServer("--version");
  EXPECT_EQ(run.exitCode, 0);
  // The version text must carry the same protocol number that the served run answers to request
  // code 31.
  EXPECT_NE(run.output.find("47000016"), std::string::npos) << run.output;
}

TEST_F(QepServerProgramTest, OperatorsAreAdministeredBySubcommands) {
  // Anna gets a code and a PIN, Bob neither; the list lines below differ by exactly that.
  EXPECT_EQ(RunServer(Db() + " operator add Anna --code A1 --pin 1234").exitCode, 0);
  EXPECT_EQ(RunServer(Db() + " operator add 'Bob Baker'").exitCode, 0);
  const ProgramRun duplicate = RunServer(Db() + " operator add Anna");
  EXPECT_EQ(duplicate.exitCode, 1);
  EXPECT_NE(duplicate.output.find("exists already"), std::string::npos) << duplicate.output;
  ProgramRun list = RunServer(Db() + " operator list");
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.output.find("Anna\tcode A1\tPIN set"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("Bob Baker\tno PIN"), std::string::npos) << list.output;
  EXPECT_EQ(RunServer(Db() + " operator remove Anna").exitCode, 0);
  // Removing an absent operator exits 1, so remove reports whether it found anything.
  EXPECT_EQ(RunServer(Db() + " operator remove Anna").exitCode, 1);
  list = RunServer(Db() + " operator list");
  EXPECT_EQ(list.output.find("Anna"), std::string::npos) << list.output;
  // These runs give no --db and only require a nonzero exit for an unknown subcommand and a
  // non-numeric port.
  EXPECT_NE(RunServer("operator frobnicate").exitCode, 0);
  EXPECT_NE(RunServer("--http-port notaport").exitCode, 0);
}

TEST_F(QepServerProgramTest, HostsAreAdministeredBySubcommandsWithThePasswordFromAFile) {
  const std::string password = (dir_.Path() / "pw").string();
  std::ofstream(password) << "sehr geheim\n";
  const std::string empty = (dir_.Path() / "empty").string();
  std::ofstream(empty) << "\n";
  // In single quotes the shell keeps the backslash, so the key reaches the program as segment, one
  // backslash, name.
  EXPECT_EQ(RunServer(Db() + " host add 'Büro\\pc1' --password-file " + password).exitCode, 0);
  struct Case {
    std::string args;
    const char* says;
  };
  // Each case must exit 1 and print its fragment: a duplicate, a key without a segment, '@' in a
  // key, an empty or unreadable password file, or an unknown host.
  const Case refused[] = {
      {" host add 'Büro\\pc1' --password-file " + password, "exists already"},
      {" host add 'ohne-segment' --password-file " + password, "SEGMENT"},
      {" host add 'a\\b@c' --password-file " + password, "@"},
      {" host add 'a\\b' --password-file " + empty, "no password"},
      {" host add 'a\\b' --password-file " + (dir_.Path() / "missing").string(), "cannot read"},
      {" host remove 'Büro\\pc9'", "no host"},
  };
  for (const Case& c : refused) {
    const ProgramRun run = RunServer(Db() + c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << ": " << run.output;
  }
  // Only a nonzero exit is required here, not exactly 1.
  EXPECT_NE(RunServer(Db() + " host add 'a\\b'").exitCode, 0);  // the password file is required
  ProgramRun list = RunServer(Db() + " host list");
  EXPECT_EQ(list.output, "Büro\\pc1\n");
  // The password is nowhere in the database file in clear.
  std::ifstream file(dir_.Path() / "server.db", std::ios::binary);
  // The whole file is read as raw bytes, so a plain substring search shows that the password is
  // not stored as clear text.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("sehr geheim"), std::string::npos);
  EXPECT_EQ(RunServer(Db() + " host remove 'Büro\\pc1'").exitCode, 0);
  EXPECT_EQ(RunServer(Db() + " host list").output, "no remote-access hosts\n");
}

TEST_F(QepServerProgramTest, ServesOnAFreePortWithOptionsFromAConfigFileAndStopsOnSigterm) {
  ASSERT_EQ(RunServer(Db() + " operator add Anna --code A1").exitCode, 0);
  const auto config = dir_.Path() / "qepserver.conf";
  const auto portFile = dir_.Path() / "port";
  // With http-port 0 the system picks a free port; the test learns it from port-file.
  std::ofstream(config) << "http-port = 0\nlisten = 127.0.0.1\nthreads = 2\nlog-level = warning\n"
                        << "port-file = " << portFile.string() << "\n";
  qep::test::ChildProcess server(
      {QEPSERVER_PATH, "--config", config.string(), "--db", (dir_.Path() / "server.db").string()});
  unsigned short port = 0;
  test::WaitUntil(
      [&] {
        // Both lines read: the file is written whole (the fast port's line comes second).
        std::ifstream in(portFile);
        int value = 0, fast = -1;
        // value > 0 rejects a partly written or empty file. The loop also ends when the server
        // exits, so a crash fails at the ASSERT without waiting the full 5 seconds.
        if (in >> value >> fast && value > 0) port = static_cast<unsigned short>(value);
        return port != 0 || !server.Running();
      },
      5s);
  ASSERT_NE(port, 0) << "the server did not write its port";
  const auto version = test::Get(port, "/0/31/47000016/1");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(DecryptFromHex(version.body), "47000016");
  const auto list = test::Get(port, "/0/63/1");
  MemoryStream stream(list.body);
  EXPECT_EQ(DecryptFromHex(ReadLenString(stream)), "Anna\r\n");  // names only
  // The operator is named by the hex of its code; an answer starting "0|" means a room was made.
  const auto room = test::Get(port, "/" + ToHex("A1") + "/1/1/0/0/-1/1");
  EXPECT_EQ(DecryptFromHex(room.body).substr(0, 2), "0|");

  // SIGTERM must end the server with exit code 0 within 10 seconds.
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.WaitForExit(10s));
  EXPECT_EQ(server.ExitCode(), 0);
}

}  // namespace
}  // namespace qep::relay
