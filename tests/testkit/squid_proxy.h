// A real squid on a free loopback port for tests: without authentication, with Basic
// (basic_ncsa_auth and a password file of one user), with NTLM (ntlm_fake_auth, which
// takes any domain, user and password), or refusing every request. Names given as
// `hosts` are known only to squid (its own hosts file), so a relay server reached by such
// a name is reachable through the proxy and nowhere else. The constructor returns when
// squid answers on its port; the destructor stops it. Tests skip when Available() is false.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "child_process.h"
#include "temp_folder.h"

namespace qep::test {

struct SquidOptions {
  enum class Auth { None, Basic, Ntlm, RefuseAll };
  Auth auth = Auth::None;
  std::string user = "alice";     // Basic only
  std::string password = "s3cret";
  std::map<std::string, std::string> hosts;  // name -> address, known only to squid
};

class SquidProxy {
 public:
  // Whether squid and its helpers are installed; when not, why.
  static bool Available(std::string* why = nullptr);

  explicit SquidProxy(const SquidOptions& options = {});
  ~SquidProxy();
  SquidProxy(const SquidProxy&) = delete;
  SquidProxy& operator=(const SquidProxy&) = delete;

  unsigned short Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  // "http://127.0.0.1:PORT", as the environment names a proxy.
  std::string Url() const { return "http://127.0.0.1:" + PortText(); }
  // What squid wrote to its cache log (start-up, helper and access problems).
  std::string Log() const;
  // How many requests squid passed on or refused so far (its access log; connections
  // closed before a request are not counted).
  int Requests() const;

 private:
  TempFolder folder_{"qep-squid"};
  unsigned short port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// Puts a configuration script's address into the system key of a settings folder, as an
// administrator does by hand (the console only reads that key).
void WriteAutoConfigUrl(const std::filesystem::path& settingsFolder, const std::string& url);

}  // namespace qep::test
