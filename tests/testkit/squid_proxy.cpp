/*
 * Starts a real squid for tests and reports on it. The constructor checks that the squid binaries
 * are present and writes a hosts file and, for Basic, a password file into its own temporary
 * folder. It then writes a configuration for a free loopback port and launches squid as a child
 * process, trying again with a new port until squid answers. Log() and Requests() read squid's
 * cache and access logs in that folder, and the object holding the child process stops squid.
 * WriteAutoConfigUrl is a separate helper that writes a configuration script address into a
 * settings folder.
 */
#include "squid_proxy.h"

#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ports.h"

namespace qep::test {

namespace {

constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kBasicHelper = "/usr/lib/squid/basic_ncsa_auth";
constexpr const char* kNtlmHelper = "/usr/lib/squid/ntlm_fake_auth";

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool SquidProxy::Available(std::string* why) {
  // Checks all three programs, so a test that needs only one auth kind is still skipped when any
  // helper is missing; the first one missing is named in why.
  for (const char* program : {kSquid, kBasicHelper, kNtlmHelper}) {
    if (::access(program, X_OK) != 0) {
      if (why != nullptr) *why = std::string(program) + " is not installed (Debian package squid)";
      return false;
    }
  }
  return true;
}

SquidProxy::SquidProxy(const SquidOptions& options) {
  std::string why;
  if (!Available(&why)) throw std::runtime_error(why);
  // squid started by root works as the user "proxy": its folder must be open to it.
  ::chmod(folder_.Path().c_str(), 0777);
  // Truncates the file on each construction and puts localhost first; the block below appends the
  // test's own names after it.
  std::ofstream(folder_ / "hosts") << "127.0.0.1 localhost\n";
  {
    std::ofstream hosts(folder_ / "hosts", std::ios::app);
    for (const auto& [name, address] : options.hosts) hosts << address << " " << name << "\n";
  }
  if (options.auth == SquidOptions::Auth::Basic) {
    crypt_data data{};
    // A salt starting with "$1$" makes crypt_r give an MD5-crypt hash; a null result throws, so no
    // password line is written without a hash.
    const char* hash = crypt_r(options.password.c_str(), "$1$qeptest$", &data);
    if (hash == nullptr) throw std::runtime_error("password hash for squid failed");
    std::ofstream(folder_ / "passwd") << options.user << ":" << hash << "\n";
  }
  // A port reported free can be taken before squid binds it, so each failed try drops its process
  // and picks a new port, up to five tries; port_ stays 0 until one try succeeds.
  for (int tries = 0; tries < 5 && port_ == 0; ++tries) {
    const unsigned short port = FreePort();
    // Rewritten from scratch on every try, so only the current port appears in it.
    std::ofstream conf(folder_ / "squid.conf");
    conf << "http_port 127.0.0.1:" << port << "\n"
         << "visible_hostname qep-test-proxy\n"
         << "pid_filename " << (folder_ / "squid.pid").string() << "\n"
         << "cache_log " << (folder_ / "cache.log").string() << "\n"
         << "access_log stdio:" << (folder_ / "access.log").string() << "\n"
         << "coredump_dir " << folder_.Path().string() << "\n"
         << "hosts_file " << (folder_ / "hosts").string() << "\n"
         << "cache deny all\ncache_mem 8 MB\nshutdown_lifetime 0 seconds\n"
         << "dns_timeout 5 seconds\nforwarded_for delete\nvia off\n";
    // Basic and Ntlm allow only authenticated requests and deny the rest, while RefuseAll denies
    // everything without asking for credentials.
    switch (options.auth) {
      case SquidOptions::Auth::None:
        conf << "http_access allow all\n";
        break;
      case SquidOptions::Auth::Basic:
        conf << "auth_param basic program " << kBasicHelper << " " << (folder_ / "passwd").string() << "\n"
             << "auth_param basic children 2\nauth_param basic realm qep-test\n"
             << "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n";
        break;
      case SquidOptions::Auth::Ntlm:
        conf << "auth_param ntlm program " << kNtlmHelper << "\nauth_param ntlm children 2\n"
             << "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n";
        break;
      case SquidOptions::Auth::RefuseAll:
        conf << "http_access deny all\n";
        break;
    }
    // Closing flushes the file before squid reads it.
    conf.close();
    // -N keeps squid in the foreground, so the child process is squid itself; its stdout and
    // stderr go to squid.out.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kSquid, "-N", "-f", (folder_ / "squid.conf").string()}, Environment{},
        folder_ / "squid.out");
    // Both checks are needed: the port could answer while squid has already exited, for example
    // when another program holds that port.
    if (WaitForPort(port, std::chrono::seconds(30)) && process_->Running()) {
      port_ = port;
    } else {
      process_.reset();
    }
  }
  // The error carries both squid's console output and its cache log, since a start-up failure may
  // show up in either.
  if (port_ == 0) throw std::runtime_error("squid did not start: " + ReadWhole(folder_ / "squid.out") + Log());
}

SquidProxy::~SquidProxy() = default;  // the child process stops squid

std::string SquidProxy::Log() const { return ReadWhole(folder_ / "cache.log"); }

int SquidProxy::Requests() const {
  std::ifstream in(folder_ / "access.log");
  int lines = 0;
  // Each access log line counts as one request unless it marks a connection that closed before
  // sending headers.
  for (std::string line; std::getline(in, line);) {
    // A connection that closed before a request (the start-up's own port check, a
    // configuration script's reachability check) is no request.
    if (line.find("error:transaction-end-before-headers") == std::string::npos) ++lines;
  }
  return lines;
}

// Creates any missing parent folders and overwrites the file with the single AutoConfigURL line.
void WriteAutoConfigUrl(const std::filesystem::path& settingsFolder, const std::string& url) {
  const auto file = settingsFolder / "Software/Microsoft/Windows/CurrentVersion/Internet Settings.conf";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "AutoConfigURL=" << url << "\n";
}

}  // namespace qep::test
