// qepserver as an administrator runs it: the config file checked line by line, the command
// line over the file, health and metrics that move during a real session, a stop on
// SIGTERM that lets the request in hand finish and leaves the database whole, and a reload
// on SIGHUP without a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "crypto/crypt_rijndael.h"
#include "fast_socket.h"
#include "protocol/commands.h"
#include "relay_server.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// Reads the whole file into one string by streaming its buffer; a file that cannot be opened gives
// an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Outcome of one finished qepserver run; exitCode stays -1 until RunProgram sets it.
struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

// Runs the built qepserver binary with the given arguments after its path and waits for it to end.
// Its output goes to a file named "output" in the folder, which is then read back. Every call in
// one folder uses that same output path.
ProgramRun RunQepServer(const std::vector<std::string>& arguments, const test::TempFolder& folder) {
  std::vector<std::string> argv{QEPSERVER_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto output = folder.Path() / "output";
  ProgramRun run;
  run.exitCode = qep::test::RunProgram(argv, {}, output);
  run.output = ReadFile(output);
  return run;
}

using test::MetricSample;

// --- the config file ---------------------------------------------------------------------

TEST(ConfigCheckTest, TheShippedConfigIsValid) {
  test::TempFolder folder;
  // Validates the config that is packaged with the server, so a change to its options or syntax
  // shows up here.
  const auto run =
      RunQepServer({"--check-config", "--config", QEP_SOURCE_DIR "/packaging/server/qepserver.conf"}, folder);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("valid"), std::string::npos) << run.output;
}

TEST(ConfigCheckTest, EveryBadLineGetsOneMessageWithItsNumber) {
  struct Line {
    const char* text;
    const char* problem;  // nullptr: the line is fine
  };
  const Line lines[] = {
      {"# a comment", nullptr},
      {"http-port = 8080", nullptr},
      {"http-port = 81", "set on line 2 already"},
      {"colour = blue", "unknown option \"colour\""},
      {"just some words", "expected \"name = value\""},
      {"log-level = loud", "log-level"},
      {"read-timeout-ms = 0", "read-timeout-ms"},
      {"[server]", "sections are not used"},
      {"threads = many", "threads"},
      {"fast-port = 70000", "fast-port"},
      {"", nullptr},
      {"db = \"/var/lib/qepserver/my db.db\"", nullptr},
      {"  max-rooms = 5   ", nullptr},
  };
  test::TempFolder folder;
  const auto config = folder.Path() / "bad.conf";
  {
    std::ofstream out(config);
    // One "\n" per entry, so entry i becomes file line i + 1; index 2 ("http-port = 81") is
    // reported as "bad.conf:3: ".
    for (const Line& line : lines) out << line.text << "\n";
  }
  const auto run = RunQepServer({"--check-config", "--config", config.string()}, folder);
  EXPECT_EQ(run.exitCode, 1);
  std::istringstream messages(run.output);
  std::vector<std::string> got;
  for (std::string message; std::getline(messages, message);) got.push_back(message);
  std::size_t bad = 0;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    const std::string where = config.string() + ":" + std::to_string(i + 1) + ": ";
    const auto count =
        std::count_if(got.begin(), got.end(), [&](const std::string& m) { return m.rfind(where, 0) == 0; });
    if (!lines[i].problem) {
      EXPECT_EQ(count, 0) << lines[i].text << "\n" << run.output;
      continue;
    }
    ++bad;
    EXPECT_EQ(count, 1) << lines[i].text << "\n" << run.output;
    const auto message =
        std::find_if(got.begin(), got.end(), [&](const std::string& m) { return m.rfind(where, 0) == 0; });
    if (message != got.end()) {
      // Only a substring of the message is fixed, so the wording around it may change.
      EXPECT_NE(message->find(lines[i].problem), std::string::npos) << *message;
    }
  }
  // With 8 bad lines the output must hold exactly 8 lines.
  EXPECT_EQ(got.size(), bad) << run.output;
}

// Both a config path that does not exist and --check-config with no --config at all must end with
// exit code 1 and a message that names the problem.
TEST(ConfigCheckTest, AMissingFileOrNoFileIsAnError) {
  test::TempFolder folder;
  const auto missing = RunQepServer({"--check-config", "--config", (folder.Path() / "none").string()}, folder);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("cannot be read"), std::string::npos) << missing.output;
  const auto without = RunQepServer({"--check-config"}, folder);
  EXPECT_EQ(without.exitCode, 1);
  EXPECT_NE(without.output.find("needs --config"), std::string::npos) << without.output;
}

// The file sets port-file to one path and the command line to another. The server must write its
// ports only to the command-line path, and the file's path must never be created.
TEST(ConfigFileTest, TheCommandLineWinsOverTheFile) {
  test::TempFolder folder;
  const auto fromFile = folder.Path() / "ports-from-file";
  const auto fromLine = folder.Path() / "ports-from-command-line";
  const auto config = folder.Path() / "qepserver.conf";
  // The temporary stream is flushed and closed at the end of this statement, before the server
  // starts and reads the file.
  std::ofstream(config) << "http-port = 0\nfast-port = 0\nadmin-port = 0\nlisten = 127.0.0.1\n"
                        << "log-level = off\nport-file = " << fromFile.string() << "\n";
  qep::test::ChildProcess server({QEPSERVER_PATH, "--config", config.string(), "--db",
                                  (folder.Path() / "server.db").string(), "--port-file", fromLine.string()});
  // The wait also ends if the server exits early; then the port file is missing and the port
  // checks below fail instead of hanging for 15 s.
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(fromLine) || !server.Running(); }, 15s));
  // The starting values fail the checks if the read stops short. The file holds three numbers in
  // the order http, fast, admin.
  int http = 0, fast = -1, admin = -1;
  std::ifstream(fromLine) >> http >> fast >> admin;
  EXPECT_GT(http, 0);
  EXPECT_GT(admin, 0);
  EXPECT_FALSE(std::filesystem::exists(fromFile));
  // A SIGTERM with nothing in flight must end in a clean exit code of 0.
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.WaitForExit(15s));
  EXPECT_EQ(server.ExitCode(), 0);
}

// --- a served session ----------------------------------------------------------------------

class OperationsTest : public ::testing::Test {
 protected:
  // Starts a relay that knows one operator, given as "name@code". An admin port of 0 means the
  // server did not come up, so its log is printed.
  void Start(const std::vector<std::string>& arguments = {}, const std::string& logLevel = "info") {
    qep::test::RelayOptions options;
    options.logLevel = logLevel;
    options.arguments = arguments;
    server_ = std::make_unique<qep::test::RelayServer>(std::vector<std::string>{"Anna@A1"}, options);
    ASSERT_NE(server_->AdminPort(), 0) << server_->Log();
  }
  unsigned short Http() const { return server_->HttpPort(); }
  std::string Metrics() const { return test::Get(server_->AdminPort(), "/metrics").body; }
  // Increments a counter shared by all threads, including the poller below, so no two request
  // targets in the process end alike.
  static std::string Suffix() { return "/" + std::to_string(++counter_); }
  // Deciphers a 200 answer from hex. Any other status gives an empty string, which callers treat
  // as failure.
  std::string Text(const std::string& target) const {
    const auto answer = test::Get(Http(), target + Suffix());
    return answer.status == 200 ? DecryptFromHex(answer.body) : std::string();
  }
  // The console of operator `code` views; a partner joins. The two sides' identifiers.
  std::pair<std::string, std::string> OpenSession(const std::string& code = "A1") const {
    // Command 1 answers three '|' fields. Field 1 is the console's identifier. Field 2 is turned
    // by ReversedLastDigits into the number that the partner's command 70 needs, together with the
    // hex name "Pat". Any other field count gives an empty pair.
    const auto room = SplitText(Text("/" + ToHex(code) + "/1/4711/-1/0/-1"), '|');
    if (room.size() != 3) return {};
    const auto joined =
        SplitText(Text("/0/70/" + ReversedLastDigits(std::stoll(room[2])) + "/" + ToHex("Pat")), '|');
    if (joined.size() != 4) return {};
    return {room[1], joined[1]};
  }

  // Static, so the sequence of numbers is shared by every test in this binary.
  static inline std::atomic<int> counter_{0};
  std::unique_ptr<qep::test::RelayServer> server_;
};

TEST_F(OperationsTest, HealthAndMetricsMoveDuringASession) {
  Start();
  const auto health = test::Get(server_->AdminPort(), "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  const std::string before = Metrics();
  // Baseline before any session: no rooms, no live sessions, and the one operator given to Start.
  EXPECT_EQ(MetricSample(before, "qep_rooms"), 0) << before;
  EXPECT_EQ(MetricSample(before, "qep_live_sessions"), 0);
  EXPECT_EQ(MetricSample(before, "qep_operators"), 1);

  const auto [console, partner] = OpenSession();
  ASSERT_FALSE(partner.empty()) << server_->Log();
  // The viewing console moves its pointer; the partner has not fetched it yet.
  EXPECT_EQ(test::Post(Http(), "/" + console + "/42" + Suffix(), test::Le32(10) + test::Le32(20)).status, 200);
  EXPECT_FALSE(Text("/" + console + "/32/CO").empty());
  // A malformed request and a fast record nobody may send are refused and counted.
  test::HttpConnection garbage(Http());
  ASSERT_TRUE(garbage.SendRaw("NOT HTTP AT ALL\r\n\r\n"));
  EXPECT_EQ(garbage.ReadAnswer().status, 400);
  auto probe = test::FastSocket::Connect(server_->FastPort());
  ASSERT_TRUE(probe.Send("garbage!\r\n"));
  // The fast port does not answer a bad record; it closes the connection, which is what is waited
  // for here.
  EXPECT_TRUE(probe.PeerClosed(5000));

  const std::string after = Metrics();
  EXPECT_EQ(MetricSample(after, "qep_rooms"), 1) << after;
  EXPECT_EQ(MetricSample(after, "qep_live_sessions"), 1);
  EXPECT_GT(MetricSample(after, "qep_mailbox_bytes"), 0);
  EXPECT_EQ(MetricSample(after, "qep_requests_total{command=\"1\",result=\"200\"}"), 1);
  EXPECT_EQ(MetricSample(after, "qep_requests_total{command=\"70\",result=\"200\"}"), 1);
  EXPECT_EQ(MetricSample(after, "qep_requests_total{command=\"42\",result=\"200\"}"), 1);
  EXPECT_GE(MetricSample(after, "qep_requests_total{command=\"32\",result=\"200\"}"), 1);
  // Commands 1, 70, 42 and 32 were each timed once since the baseline, hence at least 4 more.
  EXPECT_GE(MetricSample(after, "qep_request_duration_seconds_count"),
            MetricSample(before, "qep_request_duration_seconds_count") + 4);
  // Each rejected kind must grow by exactly one: the raw line on the HTTP port and the record on
  // the fast port.
  EXPECT_EQ(MetricSample(after, "qep_rejected_inputs_total{kind=\"http_request\"}"),
            MetricSample(before, "qep_rejected_inputs_total{kind=\"http_request\"}") + 1);
  EXPECT_EQ(MetricSample(after, "qep_rejected_inputs_total{kind=\"fast_record\"}"),
            MetricSample(before, "qep_rejected_inputs_total{kind=\"fast_record\"}") + 1);

  // The console leaves: the session is no longer live.
  Text("/" + console + "/" + std::to_string(protocol::cmd::kLeave));
  // Polled, because the gauge may drop only some time after the leave is answered.
  EXPECT_TRUE(WaitUntil([&] { return MetricSample(Metrics(), "qep_live_sessions") == 0; }, 10s)) << Metrics();
}

TEST_F(OperationsTest, SigtermFinishesTheRequestInHandAndLeavesTheDatabaseWhole) {
  // A grace far longer than the test needs, so a slow machine does not cut it short.
  Start({"--stop-grace-ms", "60000"});
  const auto [console, partner] = OpenSession();
  ASSERT_FALSE(partner.empty()) << server_->Log();
  // The console polls its status on one kept-alive connection, as it does all session long.
  std::atomic<bool> polling{true};
  std::atomic<int> answered{0};
  // Runs until the flag is cleared or a poll is not answered 200, such as when the server stops
  // serving.
  std::thread poller([&, id = console] {
    test::HttpConnection connection(Http());
    while (polling) {
      if (connection.Request("GET", "/" + id + "/32/CO" + Suffix()).status != 200) break;
      ++answered;
    }
  });
  // More than two answers show that the kept-alive connection is serving request after request.
  ASSERT_TRUE(WaitUntil([&] { return answered > 2; }, 10s));
  // The console's pointer is half sent when the stop comes.
  const std::string pointer = test::Le32(30) + test::Le32(40);
  test::HttpConnection post(Http());
  // Content-Length says 8 but only the first 4 bytes are sent, so the server holds a request it
  // has started but cannot finish.
  ASSERT_TRUE(post.SendRaw("POST /" + console + "/42" + Suffix() +
                           " HTTP/1.1\r\nHost: x\r\nContent-Length: 8\r\n\r\n" + pointer.substr(0, 4)));
  test::HttpConnection idle(Http());  // kept alive, between two requests
  // The signal is sent only once the server counts the poller, post and idle connections as open.
  ASSERT_TRUE(WaitUntil([&] { return MetricSample(Metrics(), "qep_open_connections{port=\"http\"}") >= 3; }, 10s));
  server_->Signal(SIGTERM);
  // A healthz status of 503 marks that the stop has begun.
  ASSERT_TRUE(WaitUntil([&] { return test::Get(server_->AdminPort(), "/healthz").status == 503; }, 10s))
      << server_->Log();
  // No new connection is served, no new request is taken, but the request in hand is
  // finished and answered.
  EXPECT_EQ(test::Get(Http(), "/0/19" + Suffix()).status, 0);
  // A new request on a connection that was already open is refused with 503 rather than dropped.
  EXPECT_EQ(idle.Request("GET", "/" + console + "/32/CO" + Suffix()).status, 503);
  // The rest of the body arrives after the stop. The request must still be processed, answered
  // 200, and marked Connection: close.
  ASSERT_TRUE(post.SendRaw(pointer.substr(4)));
  const auto answer = post.ReadAnswer(10000);
  EXPECT_EQ(answer.status, 200) << server_->Log();
  EXPECT_NE(answer.headers.find("Connection: close"), std::string::npos) << answer.headers;
  EXPECT_EQ(server_->Stop(SIGTERM, 20s), 0) << server_->Log();
  // The poller is cleared and joined only after the server has gone.
  polling = false;
  poller.join();
  // The room opened above was never left, so the shutdown line counts 1.
  EXPECT_NE(server_->Log().find("stopped with 1 rooms open"), std::string::npos) << server_->Log();

  // The database is whole, and no journal was left behind.
  const auto db = server_->Database();
  // No rollback journal or WAL file may remain next to the database after the stop.
  EXPECT_FALSE(std::filesystem::exists(db.string() + "-journal"));
  EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal"));
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  // integrity_check returns a single row "ok" for a sound file.
  ASSERT_EQ(sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(handle);
}

TEST_F(OperationsTest, SighupReloadsTheLogLevelAndOperatorsCountWithoutARestart) {
  test::TempFolder folder;
  const auto config = folder.Path() / "qepserver.conf";
  std::ofstream(config) << "log-level = warning\n";
  // No log level is passed here. The checks below rely on the file's "warning" level keeping info
  // lines out of the log until the reload.
  Start({"--config", config.string()}, "");
  // An operator added while the server runs can open a room at once.
  const auto added =
      RunQepServer({"--db", server_->Database().string(), "operator", "add", "Bob", "--code", "B2"}, folder);
  ASSERT_EQ(added.exitCode, 0) << added.output;
  // Bob can open a room before any reload, so operators are looked up in the database and not in a
  // copy held since start.
  EXPECT_FALSE(OpenSession("B2").second.empty()) << server_->Log();
  EXPECT_EQ(server_->Log().find("created for operator"), std::string::npos) << server_->Log();

  // Overwrites the config with level info.
  std::ofstream(config) << "log-level = info\n";
  server_->Signal(SIGHUP);
  // The reload line counts Anna and Bob.
  ASSERT_TRUE(WaitUntil([&] { return server_->Log().find("reloaded: 2 operators") != std::string::npos; }, 10s))
      << server_->Log();
  EXPECT_EQ(test::Get(server_->AdminPort(), "/healthz").status, 200);
  EXPECT_FALSE(OpenSession("B2").second.empty());
  // The room opened after the reload is logged at info level with Bob's name, so the new level
  // took effect in the same process.
  EXPECT_NE(server_->Log().find("created for operator \"Bob\""), std::string::npos) << server_->Log();
}

}  // namespace
}  // namespace qep::relay
