// qepserver: the relay server of a support team. Without a subcommand it serves the relay
// protocol over HTTP until SIGINT or SIGTERM (SIGHUP reloads); the subcommands administer
// its database. Every option may also be given in a config file (--config FILE, lines
// "key = value"), which --check-config judges without starting anything.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "net/admin_server.h"
#include "net/fast_server.h"
#include "net/http_server.h"
#include "protocol/remote_access.h"
#include "relay/database.h"
#include "relay/host_registry.h"
#include "relay/host_store.h"
#include "relay/logger.h"
#include "relay/metrics.h"
#include "relay/operator_store.h"
#include "relay/relay_service.h"
#include "relay/room_registry.h"
#include "server_options.h"

#ifndef QEP_VERSION
#define QEP_VERSION "0.0.0"
#endif

namespace {

using namespace qep::relay;

std::string VersionText() {
  return std::string("qepserver ") + QEP_VERSION + " (relay protocol " +
         std::string(qep::protocol::kProtocolVersion) + ")";
}

// What a reload reads again: the config file's log level (unless the command line set it).
struct ReloadSource {
  std::string configPath;
  bool logLevelOnCommandLine = false;
};

void WritePortFile(const std::string& path, const std::vector<unsigned short>& ports) {
  // Written beside and renamed, so a reader never meets half of it.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const unsigned short port : ports) out << port << "\n";
    if (!out) return LogError("cannot write the port file " + path);
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) LogError("cannot write the port file " + path + ": " + ec.message());
}

int Serve(const ServeSettings& settings, const ReloadSource& source) {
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
  HostStore hostStore(db);
  HostRegistry hostRegistry;
  service.SetRemoteHosts(&hostStore, &hostRegistry);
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
  fast.fetchHold = http.fetchHold;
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

  AdminHandlers handlers;
  handlers.metrics = [&] {
    MetricsGauges gauges;
    gauges.rooms = rooms.RoomCount();
    gauges.liveSessions = rooms.LiveRoomCount();
    gauges.mailboxBytes = rooms.StoredBytes();
    gauges.httpConnections = server.OpenConnections();
    gauges.fastConnections = fastServer.OpenConnections();
    gauges.directConnections = fastServer.DirectConnections();
    gauges.operators = operators.List().size();
    return ServerMetrics().Render(gauges);
  };
  handlers.health = [&]() -> std::string {
    if (server.Stopping()) return "stopping";
    try {
      operators.List();
    } catch (const std::exception& e) {
      return std::string("database: ") + e.what();
    }
    return {};
  };
  // Monitoring is not service: without its port the relay still serves.
  AdminServer admin(std::move(handlers), settings.admin);
  unsigned short adminPort = 0;
  try {
    adminPort = admin.Start();
  } catch (const std::exception& e) {
    LogError(std::string(e.what()) + "; no /healthz or /metrics");
  }
  // The HTTP port first (what tools read), then the fast port and the admin port (0: none).
  if (!settings.portFile.empty()) WritePortFile(settings.portFile, {port, fastPort, adminPort});

  // Operators are read from the database at every room request, so an added or removed
  // operator counts at once; a reload takes the log level from the config file again and
  // says how many operators the database holds now.
  const auto reload = [&] {
    try {
      if (!source.configPath.empty() && !source.logLevelOnCommandLine) {
        const auto values = ReadConfigValues(source.configPath);
        const auto level = values.find("log-level");
        SetLogLevel(ParseLogLevel(level == values.end() ? "info" : level->second));
      }
      LogInfo("reloaded: " + std::to_string(operators.List().size()) + " operators");
    } catch (const std::exception& e) {
      LogError(std::string("reload failed, the server goes on as it was: ") + e.what());
    }
  };
  server.RunUntilSignal(reload, settings.stopGrace);
  service.SetDirectPortHandler(nullptr);
  fastServer.Stop();
  admin.Stop();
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

void PrintHosts(HostStore& hosts) {
  const auto list = hosts.List();
  if (list.empty()) {
    std::cout << "no remote-access hosts\n";
    return;
  }
  for (const auto& host : list) std::cout << qep::protocol::HostKey(host.segment, host.name) << "\n";
}

// "SEGMENT\NAME" as an administrator types it; the parts are checked by the store.
std::pair<std::string, std::string> SplitAdminHostKey(const std::string& key) {
  const auto slash = key.find('\\');
  if (slash == std::string::npos) throw HostError("the host is named \"SEGMENT\\NAME\"");
  return {key.substr(0, slash), key.substr(slash + 1)};
}

int AdministerHosts(Database& db, const std::string& action, const std::string& key,
                    const std::string& passwordFile) {
  HostStore hosts(db);
  if (action == "list") {
    PrintHosts(hosts);
    return 0;
  }
  const auto [segment, name] = SplitAdminHostKey(key);
  if (action == "add") {
    hosts.Add(segment, name, ReadPasswordFile(passwordFile));
    std::cout << "host \"" << key << "\" added\n";
    LogInfo("remote-access host \"" + Printable(key) + "\" added by the administrator");
    return 0;
  }
  if (action == "password") {
    if (!hosts.SetPassword(segment, name, ReadPasswordFile(passwordFile))) {
      std::cerr << "qepserver: no host \"" << key << "\"\n";
      return 1;
    }
    std::cout << "password of \"" << key << "\" set\n";
    LogInfo("password of remote-access host \"" + Printable(key) + "\" changed by the administrator");
    return 0;
  }
  if (!hosts.Remove(segment, name)) {
    std::cerr << "qepserver: no host \"" << key << "\"\n";
    return 1;
  }
  std::cout << "host \"" << key << "\" removed\n";
  LogInfo("remote-access host \"" + Printable(key) + "\" removed by the administrator");
  return 0;
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --check-config judges the file before CLI11 reads it, which would stop at its first
  // bad line; and a reload needs to know whether the log level came from the command line.
  bool checkConfig = false;
  ReloadSource source;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check-config") == 0) checkConfig = true;
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) source.configPath = argv[i + 1];
    if (StartsWith(argv[i], "--config=")) source.configPath = argv[i] + std::strlen("--config=");
    if (std::strcmp(argv[i], "--log-level") == 0 || StartsWith(argv[i], "--log-level="))
      source.logLevelOnCommandLine = true;
  }
  if (checkConfig) {
    if (source.configPath.empty()) {
      std::cerr << "qepserver: --check-config needs --config FILE\n";
      return 1;
    }
    const auto problems = CheckConfigFile(source.configPath);
    for (const auto& problem : problems) std::cerr << problem << "\n";
    if (!problems.empty()) return 1;
    std::cout << source.configPath << ": valid\n";
    return 0;
  }

  OptionValues values;
  CLI::App app{"qepserver: the relay server of the QEPWORKS remote-support system"};
  app.set_config("--config", "", "Read options from this file (\"key = value\" lines)");
  app.set_version_flag("--version", VersionText());
  app.add_flag("--check-config", checkConfig,
               "check the file of --config line by line and exit (0: valid)");
  app.fallthrough();
  app.require_subcommand(0, 1);
  AddServeOptions(app, values);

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

  CLI::App* hostCmd = app.add_subcommand("host", "administer the remote-access hosts");
  hostCmd->require_subcommand(1);
  std::string hostKey;
  std::string passwordFile;
  CLI::App* hostAddCmd = hostCmd->add_subcommand("add", "add a host with its password");
  hostAddCmd->add_option("HOST", hostKey, "SEGMENT\\NAME")->required();
  hostAddCmd->add_option("--password-file", passwordFile, "a file whose first line is the password")->required();
  CLI::App* hostPasswordCmd = hostCmd->add_subcommand("password", "set a host's password anew");
  hostPasswordCmd->add_option("HOST", hostKey, "SEGMENT\\NAME")->required();
  hostPasswordCmd->add_option("--password-file", passwordFile, "a file whose first line is the password")
      ->required();
  CLI::App* hostListCmd = hostCmd->add_subcommand("list", "list the hosts");
  CLI::App* hostRemoveCmd = hostCmd->add_subcommand("remove", "remove a host");
  hostRemoveCmd->add_option("HOST", hostKey, "SEGMENT\\NAME")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  const ServeSettings settings = values.Apply();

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
    if (*hostCmd) {
      Database db(settings.dbPath);
      const std::string action = *hostAddCmd        ? "add"
                                 : *hostPasswordCmd ? "password"
                                 : *hostListCmd     ? "list"
                                                    : "remove";
      return AdministerHosts(db, action, hostKey, passwordFile);
    }
    return Serve(settings, source);
  } catch (const std::exception& e) {
    // Administration speaks to the person at the terminal; the server writes its log.
    if (*operatorCmd || *hostCmd) {
      std::cerr << "qepserver: " << e.what() << "\n";
    } else {
      LogError(e.what());
    }
    return 1;
  }
}
