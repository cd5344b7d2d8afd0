// The desktop's proxy setting: GNOME's org.gnome.system.proxy through GSettings, read only
// when that schema is installed (elsewhere, and on desktops without it, there is none).
// Reading never fails; a missing schema or key gives nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qep {

struct DesktopProxySetting {
  std::string Mode;  // "none", "manual" or "auto"
  std::string HttpHost;
  int HttpPort = 0;
  std::string HttpsHost;
  int HttpsPort = 0;
  bool UseAuthentication = false;
  std::string User;
  std::string Password;
  std::vector<std::string> IgnoreHosts;
  std::string AutoconfigUrl;
};

// nullopt when the desktop has no such setting.
std::optional<DesktopProxySetting> ReadDesktopProxySetting();

}  // namespace qep
