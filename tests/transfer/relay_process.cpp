/*
 * Runs qepserver as a child process for a test and talks to it over HTTP on loopback. The
 * constructor first runs the server once in the foreground to add operator Anna with code A1 to a
 * database in the given folder. It then starts the server in the background on port 0 and polls
 * the port file the server writes until a port appears. Get makes one request against that port,
 * OpenJoinedRoom chains two such requests, and the destructor stops the child.
 */
#include "relay_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "support/utilities.h"
#include "transport/http_komm.h"

namespace qep::test {

namespace {

// argv points into the strings of args, so args must outlive the execv call. In the child a failed
// execv ends with exit code 127 instead of returning into the test's own code.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int Run(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal yields -1, so the constructor treats any non-zero result as failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

RelayProcess::RelayProcess(const std::filesystem::path& folder) {
  const std::string db = (folder / "relay.db").string();
  if (Run({QEPSERVER_PATH, "--db", db, "operator", "add", "Anna", "--code", "A1"}) != 0) {
    throw std::runtime_error("qepserver operator add failed");
  }
  const auto portFile = folder / "port";
  pid_ = Spawn({QEPSERVER_PATH, "--db", db, "--http-port", "0", "--fast-port", "0", "--listen",
                "127.0.0.1", "--port-file", portFile.string(), "--log-level", "off", "--threads",
                "2"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Rereads the file every 20 ms for at most 10 s; a missing or half-written file reads as no port
  // and is simply tried again.
  while (std::chrono::steady_clock::now() < deadline && port_ == 0) {
    std::ifstream in(portFile);
    int port = 0;
    if (in >> port && port > 0) port_ = static_cast<unsigned short>(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (port_ == 0) throw std::runtime_error("qepserver did not start");
}

RelayProcess::~RelayProcess() {
  // Skips a child that was never started, such as when fork returned -1.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Gives the server up to 100 × 20 ms = 2 s to exit on SIGTERM before killing it; each waitpid
  // also reaps the child.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string RelayProcess::Get(const std::string& target) const {
  THTTPKomm komm;
  std::string answer = "-1";
  komm.Request(false, THTTPKomm::kGetText, answer, nullptr, "http://127.0.0.1:" + Port() + target);
  return answer;
}

JoinedRoom OpenJoinedRoom(const RelayProcess& relay) {
  std::string request = "/";
  request += ToHex("A1");
  request += "/1/1/0/0/-1";
  const auto room = SplitText(DecryptFromHex(relay.Get(request)), '|');
  if (room.size() != 3) throw std::runtime_error("room request failed");
  const std::string code = ReversedLastDigits(std::stoll(room[2]));
  std::string join = "/0/70/";
  join += code;
  join += "/00";
  const auto joined = SplitText(DecryptFromHex(relay.Get(join)), '|');
  if (joined.size() != 4) throw std::runtime_error("partner join failed");
  return {room[1], joined[1]};
}

}  // namespace qep::test
