// qepserver: the relay server of a support team. Without a subcommand it serves the relay
// protocol over HTTP until SIGINT or SIGTERM; the subcommands administer its database.
// Every option may also be given in a config file (--config FILE, lines "key = value").
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "net/fast_server.h"
#include "net/http_server.h"
#include "relay/database.h"
#include "relay/logger.h"
#include "relay/operator_store.h"
#include "relay/relay_limits.h"
#include "relay/relay_service.h"
#include "relay/room_registry.h"

#ifndef QEP_VERSION
#define QEP_VERSION "0.0.0"
#endif

namespace {

using namespace qep::relay;

struct ServeSettings {
  std::string dbPath = "qepserver.db";
  std::string logLevel = "info";
  std::string portFile;
  HttpServerOptions http;
  FastServerOptions fast;
  RelayLimits limits;
  RelayTimes times;
};

std::string VersionText() {
  return std::string("qepserver ") + QEP_VERSION + " (relay protocol " +
         std::string(qep::protocol::kProtocolVersion) + ")";
}

int Serve(const ServeSettings& settings) {
  Database db(settings.dbPath);
  OperatorStore operators(db);
  const auto count = operators.List().size();
  LogInfo(VersionText() + " starting; database " + settings.dbPath + " (schema " +
          std::to_string(db.SchemaVersion()) + ", " + std::to_string(count) + " operators)");
  if (count == 0) {
    LogWarning(
        "no operators: consoles cannot open rooms until one is added with "
        "\"qepserver operator add NAME\"");
  }
  RoomRegistry rooms(settings.limits, settings.times);
  RelayService service(rooms, &operators, settings.limits);
  SessionProtocolStore protocols(db);
  service.SetSessionProtocols(&protocols);
  HttpServerOptions http = settings.http;
  http.maxBodyBytes = settings.limits.maxBodyBytes;
  HttpServer server(service, http);
  // The fast port relays into the same registry. It stops after the HTTP side, so no
  // command 66 reaches its direct pushes after they are gone.
  FastServerOptions fast = settings.fast;
  fast.address = http.address;
  fast.threads = http.threads;
  fast.maxPayloadBytes = settings.limits.maxBodyBytes;
  fast.maxConnections = http.maxConnections;
  fast.maxInFlightBytes = http.maxInFlightBytes;
  fast.readTimeout = http.readTimeout;
  FastServer fastServer(rooms, fast);
  const unsigned short port = server.Start();
  // Consoles that cannot reach the fast port use HTTP, so a fast port that cannot be bound
  // (443 needs privileges) costs speed, not service.
  unsigned short fastPort = 0;
  try {
    fastPort = fastServer.Start();
    service.SetDirectPortHandler(&fastServer.DirectPorts());
  } catch (const std::exception& e) {
    LogError(std::string(e.what()) + "; consoles will use HTTP only");
  }
  if (!settings.portFile.empty()) {
    std::ofstream out(settings.portFile, std::ios::trunc);
    // The HTTP port first (what tools read), the fast port (0: none) on the second line.
    out << port << "\n" << fastPort << "\n";
    if (!out) LogError("cannot write the port file " + settings.portFile);
  }
  server.RunUntilSignal();
  service.SetDirectPortHandler(nullptr);
  fastServer.Stop();
  LogInfo("stopped with " + std::to_string(rooms.RoomCount()) + " rooms open");
  return 0;
}

void PrintOperators(OperatorStore& operators) {
  const auto list = operators.List();
  if (list.empty()) {
    std::cout << "no operators\n";
    return;
  }
  for (const auto& op : list) {
    std::cout << op.name;
    if (op.code) std::cout << "\tcode " << *op.code;
    std::cout << (op.hasPin ? "\tPIN set" : "\tno PIN") << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  ServeSettings settings;
  CLI::App app{"qepserver: the relay server of the QEPWORKS remote-support system"};
  app.set_config("--config", "", "Read options from this file (\"key = value\" lines)");
  app.set_version_flag("--version", VersionText());
  app.fallthrough();
  app.require_subcommand(0, 1);

  app.add_option("--db", settings.dbPath, "SQLite database file (created on first start)")
      ->capture_default_str();
  app.add_option("--log-level", settings.logLevel, "debug, info, warning, error or off")
      ->capture_default_str();
  app.add_option("--http-port", settings.http.port, "HTTP port of the relay protocol (0: any free)")
      ->capture_default_str();
  app.add_option("--fast-port", settings.fast.port,
                 "fast channel port of the live channels (0: any free)")
      ->capture_default_str();
  app.add_option("--listen", settings.http.address, "address to listen on (all by default)")
      ->capture_default_str();
  app.add_option("--threads", settings.http.threads, "worker threads (0: one per core)")
      ->capture_default_str();
  app.add_option("--port-file", settings.portFile,
                 "write the bound HTTP port and, on a second line, the fast port into this file");

  long readTimeoutMs = settings.http.readTimeout.count();
  long sweepMs = settings.http.sweepInterval.count();
  long requestTimeoutMs = settings.http.requestTimeout.count();
  long fastIdleMs = settings.fast.idleTimeout.count();
  long penaltyFirstMs = settings.fast.penalty.firstDelay.count();
  long penaltyMaxMs = settings.fast.penalty.maxDelay.count();
  long goneMs = settings.times.goneAfter.count();
  long idleMs = settings.times.roomIdle.count();
  std::size_t maxStoredMb = settings.limits.maxStoredBytes >> 20;
  std::size_t maxRoomStoredMb = settings.limits.maxRoomStoredBytes >> 20;
  std::size_t maxInFlightMb = settings.http.maxInFlightBytes >> 20;
  std::size_t maxInFlightPerAddressMb = settings.http.maxInFlightBytesPerAddress >> 20;
  long fastRecordMs = settings.fast.recordTimeout.count();
  app.add_option("--read-timeout-ms", readTimeoutMs, "timeout of every read and write")
      ->capture_default_str()
      ->check(CLI::Range(1L, 3600000L));
  app.add_option("--request-timeout-ms", requestTimeoutMs,
                 "time for one whole request, body included")
      ->capture_default_str()
      ->check(CLI::Range(1L, 3600000L));
  app.add_option("--fast-idle-timeout-ms", fastIdleMs,
                 "silence allowed between two records on a fast-channel connection")
      ->capture_default_str()
      ->check(CLI::Range(1L, 86400000L));
  app.add_option("--penalty-first-ms", penaltyFirstMs,
                 "first hold of fast connections from an address that sent a record it may not; "
                 "doubles with every further one")
      ->capture_default_str()
      ->check(CLI::Range(0L, 3600000L));
  app.add_option("--penalty-max-ms", penaltyMaxMs, "longest such hold")
      ->capture_default_str()
      ->check(CLI::Range(0L, 3600000L));
  app.add_option("--gone-after-ms", goneMs, "a side silent this long counts as gone")
      ->capture_default_str()
      ->check(CLI::Range(1L, 86400000L));
  app.add_option("--room-idle-ms", idleMs, "a room silent this long is removed")
      ->capture_default_str()
      ->check(CLI::Range(1L, 86400000L));
  app.add_option("--sweep-interval-ms", sweepMs, "how often expired rooms are swept")
      ->capture_default_str()
      ->check(CLI::Range(1L, 3600000L));
  app.add_option("--max-rooms", settings.limits.maxRooms, "rooms held at most")
      ->capture_default_str();
  app.add_option("--max-rooms-per-operator", settings.limits.maxRoomsPerOperator,
                 "rooms one operator may hold at once")
      ->capture_default_str();
  app.add_option("--max-rooms-per-address", settings.limits.maxRoomsPerAddress,
                 "rooms one address (an IPv6 /64 counts as one) may hold at once")
      ->capture_default_str();
  app.add_option("--max-connections", settings.http.maxConnections, "open connections at most")
      ->capture_default_str();
  app.add_option("--max-body-bytes", settings.limits.maxBodyBytes, "largest request body")
      ->capture_default_str();
  app.add_option("--max-in-flight-mb", maxInFlightMb,
                 "request bodies being received and answers being sent, in MiB")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
  app.add_option("--max-in-flight-per-address-mb", maxInFlightPerAddressMb,
                 "the same for the connections of one address (an IPv6 /64 counts as one), in MiB")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
  app.add_option("--fast-record-timeout-ms", fastRecordMs,
                 "time for one whole record on a fast-channel connection, payload included")
      ->capture_default_str()
      ->check(CLI::Range(1L, 3600000L));
  app.add_option("--max-failed-joins", settings.limits.maxFailedJoinsPerMinute,
                 "wrong join codes one address may try per minute")
      ->capture_default_str();
  app.add_option("--max-join-guard-addresses", settings.limits.maxJoinGuardAddresses,
                 "address prefixes whose wrong join codes are counted at once")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{10000000}));
  std::string pinChanges = "network";
  app.add_option("--pin-changes", pinChanges,
                 "who may change operator PINs: \"network\" (consoles, code 16) or \"admin-only\" "
                 "(only \"qepserver operator pin\")")
      ->capture_default_str()
      ->check(CLI::IsMember({"network", "admin-only"}));
  app.add_option("--max-pin-requests", settings.limits.maxPinRequestsPerMinute,
                 "PIN reads and changes one address may make per operator and minute")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1000000}));
  app.add_option("--max-stored-mb", maxStoredMb, "all mailboxes and snapshots together, in MiB")
      ->capture_default_str();
  app.add_option("--max-room-stored-mb", maxRoomStoredMb, "what one room may store of that, in MiB")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));

  CLI::App* operatorCmd = app.add_subcommand("operator", "administer the operators");
  operatorCmd->require_subcommand(1);
  std::string name;
  std::optional<std::string> opCode;
  std::optional<std::string> pin;
  CLI::App* addCmd = operatorCmd->add_subcommand("add", "add an operator");
  addCmd->add_option("NAME", name, "display name")->required();
  addCmd->add_option("--code", opCode, "the code consoles send instead of the name");
  addCmd->add_option("--pin", pin, "the operator's PIN");
  CLI::App* listCmd = operatorCmd->add_subcommand("list", "list the operators");
  CLI::App* removeCmd = operatorCmd->add_subcommand("remove", "remove an operator");
  removeCmd->add_option("NAME", name, "display name")->required();
  CLI::App* pinCmd = operatorCmd->add_subcommand("pin", "set or clear an operator's PIN");
  pinCmd->add_option("NAME", name, "display name")->required();
  pinCmd->add_option("--pin", pin, "the new PIN; without it the PIN is cleared");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  settings.http.readTimeout = std::chrono::milliseconds(readTimeoutMs);
  settings.http.sweepInterval = std::chrono::milliseconds(sweepMs);
  settings.http.requestTimeout = std::chrono::milliseconds(requestTimeoutMs);
  settings.fast.idleTimeout = std::chrono::milliseconds(fastIdleMs);
  settings.fast.penalty.firstDelay = std::chrono::milliseconds(penaltyFirstMs);
  settings.fast.penalty.maxDelay = std::chrono::milliseconds(penaltyMaxMs);
  settings.times.goneAfter = std::chrono::milliseconds(goneMs);
  settings.times.roomIdle = std::chrono::milliseconds(idleMs);
  settings.limits.maxStoredBytes = maxStoredMb << 20;
  settings.limits.maxRoomStoredBytes = maxRoomStoredMb << 20;
  settings.http.maxInFlightBytes = maxInFlightMb << 20;
  settings.http.maxInFlightBytesPerAddress = maxInFlightPerAddressMb << 20;
  settings.fast.recordTimeout = std::chrono::milliseconds(fastRecordMs);
  settings.limits.pinChangesAdminOnly = pinChanges == "admin-only";

  try {
    SetLogLevel(ParseLogLevel(settings.logLevel));
    if (*operatorCmd) {
      Database db(settings.dbPath);
      OperatorStore operators(db);
      if (*addCmd) {
        const auto record = operators.Add(name, opCode, pin);
        std::cout << "operator \"" << record.name << "\" added\n";
      } else if (*listCmd) {
        PrintOperators(operators);
      } else if (*removeCmd) {
        if (!operators.Remove(name)) {
          std::cerr << "qepserver: no operator named \"" << name << "\"\n";
          return 1;
        }
        std::cout << "operator \"" << name << "\" removed\n";
      } else if (*pinCmd) {
        if (!operators.SetPin(name, pin)) {
          std::cerr << "qepserver: no operator named \"" << name << "\"\n";
          return 1;
        }
        std::cout << "PIN of \"" << name << "\" " << (pin ? "set" : "cleared") << "\n";
        LogInfo("PIN of operator \"" + Printable(name) + "\" " + (pin ? "changed" : "removed") +
                " by the administrator");
      }
      return 0;
    }
    return Serve(settings);
  } catch (const std::exception& e) {
    // Administration speaks to the person at the terminal; the server writes its log.
    if (*operatorCmd) {
      std::cerr << "qepserver: " << e.what() << "\n";
    } else {
      LogError(e.what());
    }
    return 1;
  }
}
