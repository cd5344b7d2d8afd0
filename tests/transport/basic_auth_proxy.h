// tinyproxy on a free loopback port that demands Basic authentication: the real proxy
// the request layer is tested through.
#pragma once

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "child_process.h"
#include "ports.h"
#include "temp_folder.h"

namespace qep::test {

class BasicAuthProxy {
 public:
  BasicAuthProxy(const std::string& user, const std::string& password) {
    // The free port may be taken by someone else before tinyproxy binds it; try again.
    for (int tries = 0; tries < 5 && port_ == 0; ++tries) {
      const unsigned short port = FreePort();
      const auto conf = folder_ / "tinyproxy.conf";
      std::ofstream(conf) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                          << "Allow 127.0.0.1\nBasicAuth " << user << " " << password << "\n"
                          << "LogLevel Critical\nDisableViaHeader Yes\n";
      process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", conf.string()},
                                                Environment{}, folder_ / "tinyproxy.log");
      if (WaitForPort(port, std::chrono::seconds(5)) && process_->Running()) {
        port_ = port;
      } else {
        process_.reset();
      }
    }
    if (port_ == 0) throw std::runtime_error("tinyproxy did not start");
  }
  unsigned short Port() const { return port_; }

 private:
  TempFolder folder_{"qep-proxy"};
  unsigned short port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace qep::test
