// qepserver's options: every one may be given on the command line or, with its long name
// and without the dashes, as a "name = value" line of the config file (--config FILE); the
// command line wins. `AddServeOptions` declares them on a CLI11 app, `Apply` turns the
// parsed values into the settings of the server's parts, and `CheckConfigFile` judges a
// config file line by line with the same declarations, so a check and a start agree.
#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "net/admin_server.h"
#include "net/fast_server.h"
#include "net/http_server.h"
#include "relay/relay_limits.h"
#include "relay/room_registry.h"

namespace qep::relay {

struct ServeSettings {
  std::string dbPath = "qepserver.db";
  std::string logLevel = "info";
  std::string portFile;
  HttpServerOptions http;
  FastServerOptions fast;
  AdminServerOptions admin;
  RelayLimits limits;
  RelayTimes times;
  std::chrono::milliseconds stopGrace{5000};
};

// The settings and the values options hold before they become settings (milliseconds as
// numbers, sizes in MiB).
struct OptionValues {
  ServeSettings settings;
  long readTimeoutMs = settings.http.readTimeout.count();
  long sweepMs = settings.http.sweepInterval.count();
  long requestTimeoutMs = settings.http.requestTimeout.count();
  long fastIdleMs = settings.fast.idleTimeout.count();
  long penaltyFirstMs = settings.fast.penalty.firstDelay.count();
  long penaltyMaxMs = settings.fast.penalty.maxDelay.count();
  long goneMs = settings.times.goneAfter.count();
  long fetchHoldMs = settings.http.fetchHold.count();
  long idleMs = settings.times.roomIdle.count();
  long fastRecordMs = settings.fast.recordTimeout.count();
  long stopGraceMs = settings.stopGrace.count();
  std::size_t maxStoredMb = settings.limits.maxStoredBytes >> 20;
  std::size_t maxRoomStoredMb = settings.limits.maxRoomStoredBytes >> 20;
  std::size_t maxInFlightMb = settings.http.maxInFlightBytes >> 20;
  std::size_t maxInFlightPerAddressMb = settings.http.maxInFlightBytesPerAddress >> 20;
  std::string pinChanges = settings.limits.pinChangesAdminOnly ? "admin-only" : "network";

  // The settings with the numbers above put in.
  ServeSettings Apply() const;
};

void AddServeOptions(CLI::App& app, OptionValues& values);

// One message per line that cannot be used ("FILE:LINE: ..."); empty when the file is valid.
std::vector<std::string> CheckConfigFile(const std::string& path);

// The "name = value" lines of a config file, by name (a later line wins); comments, blank
// lines and lines that do not parse are left out. For a reload, which reads what it can.
std::map<std::string, std::string> ReadConfigValues(const std::string& path);

}  // namespace qep::relay
