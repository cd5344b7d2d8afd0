/*
 * Declares the server's options on a CLI11 app, turns the parsed numbers into the settings of the
 * server's parts, and reads config files of "name = value" lines. Millisecond and MiB options are
 * bound to plain fields of OptionValues, while the others write straight into its settings, so
 * Apply must run after parsing for the former to reach the settings. ReadConfigLines is the one
 * tokenizer: CheckConfigFile passes each of its lines through a fresh set of the same declarations
 * to report every problem, and ReadConfigValues keeps just the lines that split cleanly.
 */
#include "server_options.h"

#include <fstream>
#include <set>

namespace qep::relay {

namespace {

const std::set<std::string> kLogLevels = {"debug", "info", "warning", "error", "off"};

// Strips spaces, tabs and carriage returns at both ends, so files with CRLF line ends read the
// same; a line holding only these gives an empty string.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A value in matching quotes loses them, as CLI11's config reader does.
std::string Unquote(const std::string& value) {
  // Needs at least two characters with the same quote at both ends: 'a' gives a, while a lone " or
  // the mismatched "a' stays as written.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

struct ConfigLine {
  // The file's physical line number, counting the blank and comment lines that were skipped, so
  // messages point at the line an editor shows.
  int number = 0;
  std::string name, value;
  std::string problem;  // why the line is not "name = value"; empty when it is
};

// The lines that say something: no blank lines, no comments.
std::vector<ConfigLine> ReadConfigLines(std::istream& in) {
  std::vector<ConfigLine> lines;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    const std::string line = Trim(text);
    // Comments must start the trimmed line; a # after a value stays part of that value.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    ConfigLine entry;
    entry.number = number;
    const auto equals = line.find('=');
    // A section header is refused even when it holds an equals sign, since this test comes first.
    if (line[0] == '[') {
      entry.problem = "sections are not used; write \"name = value\" lines only";
    } else if (equals == std::string::npos) {
      entry.problem = "expected \"name = value\", found \"" + line + "\"";
    } else {
      // The split is at the first equals sign, so "a = b=c" gives the name a and the value b=c; an
      // empty value passes here.
      entry.name = Trim(line.substr(0, equals));
      entry.value = Unquote(Trim(line.substr(equals + 1)));
      if (entry.name.empty()) entry.problem = "a value without a name";
    }
    lines.push_back(std::move(entry));
  }
  return lines;
}

// The times in milliseconds, with the range each may take.
struct MillisecondOption {
  const char* name;
  // Pointer to the OptionValues member the option fills, so one table drives both the declaration
  // and the binding.
  long OptionValues::*value;
  long min, max;
  const char* help;
};
// One hour and one day in milliseconds, the upper bounds of most ranges below.
constexpr long kHour = 3600000, kDay = 86400000;
const MillisecondOption kMillisecondOptions[] = {
    {"--read-timeout-ms", &OptionValues::readTimeoutMs, 1, kHour,
     "timeout of every read and write"},
    {"--request-timeout-ms", &OptionValues::requestTimeoutMs, 1, kHour,
     "time for one whole request, body included"},
    {"--fast-idle-timeout-ms", &OptionValues::fastIdleMs, 1, kDay,
     "silence allowed between two records on a fast-channel connection"},
    {"--fast-record-timeout-ms", &OptionValues::fastRecordMs, 1, kHour,
     "time for one whole record on a fast-channel connection, payload included"},
    {"--penalty-first-ms", &OptionValues::penaltyFirstMs, 0, kHour,
     "first hold of fast connections from an address that sent a record it may not; doubles "
     "with every further one"},
    {"--penalty-max-ms", &OptionValues::penaltyMaxMs, 0, kHour, "longest such hold"},
    {"--fetch-hold-ms", &OptionValues::fetchHoldMs, 0, 3500,
     "how long a live-channel fetch waits for a post before it is answered empty (0: at once; "
     "below the console's read time-out of 4 s)"},
    {"--gone-after-ms", &OptionValues::goneMs, 1, kDay, "a side silent this long counts as gone"},
    {"--room-idle-ms", &OptionValues::idleMs, 1, kDay, "a room silent this long is removed"},
    {"--sweep-interval-ms", &OptionValues::sweepMs, 1, kHour, "how often expired rooms are swept"},
    {"--stop-grace-ms", &OptionValues::stopGraceMs, 0, 600000,
     "how long requests in hand may take to finish when the server stops"},
};

}  // namespace

ServeSettings OptionValues::Apply() const {
  // Starts from the settings the unconverted options already wrote and overwrites only the derived
  // fields.
  ServeSettings out = settings;
  using std::chrono::milliseconds;
  out.http.readTimeout = milliseconds(readTimeoutMs);
  out.http.sweepInterval = milliseconds(sweepMs);
  out.http.requestTimeout = milliseconds(requestTimeoutMs);
  out.fast.idleTimeout = milliseconds(fastIdleMs);
  out.fast.penalty.firstDelay = milliseconds(penaltyFirstMs);
  out.fast.penalty.maxDelay = milliseconds(penaltyMaxMs);
  out.times.goneAfter = milliseconds(goneMs);
  out.http.fetchHold = milliseconds(fetchHoldMs);
  out.times.roomIdle = milliseconds(idleMs);
  out.fast.recordTimeout = milliseconds(fastRecordMs);
  out.stopGrace = milliseconds(stopGraceMs);
  // MiB to bytes by a shift of 20: 64 becomes 67108864.
  out.limits.maxStoredBytes = maxStoredMb << 20;
  out.limits.maxRoomStoredBytes = maxRoomStoredMb << 20;
  out.http.maxInFlightBytes = maxInFlightMb << 20;
  out.http.maxInFlightBytesPerAddress = maxInFlightPerAddressMb << 20;
  // Any other text means network; the option's check admits only the two words.
  out.limits.pinChangesAdminOnly = pinChanges == "admin-only";
  return out;
}

void AddServeOptions(CLI::App& app, OptionValues& v) {
  ServeSettings& s = v.settings;
  // capture_default_str records each bound value at declaration time, so the help shows the
  // defaults v holds when this runs.
  app.add_option("--db", s.dbPath, "SQLite database file (created on first start)")
      ->capture_default_str();
  app.add_option("--log-level", s.logLevel, "debug, info, warning, error or off")
      ->capture_default_str()
      ->check(CLI::IsMember(kLogLevels));
  app.add_option("--http-port", s.http.port, "HTTP port of the relay protocol (0: any free)")
      ->capture_default_str();
  app.add_option("--fast-port", s.fast.port, "fast channel port of the live channels (0: any free)")
      ->capture_default_str();
  app.add_option("--listen", s.http.address, "address to listen on (all by default)")
      ->capture_default_str();
  app.add_option("--admin-port", s.admin.port, "port of /healthz and /metrics (0: any free)")
      ->capture_default_str();
  app.add_option("--admin-listen", s.admin.address,
                 "address of the admin port (loopback by default)")
      ->capture_default_str();
  app.add_option("--threads", s.http.threads, "worker threads (0: one per core)")
      ->capture_default_str();
  app.add_option("--port-file", s.portFile,
                 "write the bound HTTP port, the fast port and the admin port into this file, "
                 "one a line");

  // Each millisecond option is bound to its OptionValues field and refused outside [min, max]; for
  // example --fetch-hold-ms 4000 fails the range 0 to 3500.
  for (const MillisecondOption& option : kMillisecondOptions) {
    app.add_option(option.name, v.*option.value, option.help)
        ->capture_default_str()
        ->check(CLI::Range(option.min, option.max));
  }
  app.add_option("--max-rooms", s.limits.maxRooms, "rooms held at most")->capture_default_str();
  app.add_option("--max-rooms-per-operator", s.limits.maxRoomsPerOperator,
                 "rooms one operator may hold at once")
      ->capture_default_str();
  app.add_option("--max-rooms-per-address", s.limits.maxRoomsPerAddress,
                 "rooms one address (an IPv6 /64 counts as one) may hold at once")
      ->capture_default_str();
  app.add_option("--max-connections", s.http.maxConnections, "open connections at most")
      ->capture_default_str();
  app.add_option("--max-body-bytes", s.limits.maxBodyBytes, "largest request body")
      ->capture_default_str();
  // The MiB ranges stop at 1 << 20, that is 1048576 MiB, so the later shift by 20 stays within
  // 2^40 bytes.
  app.add_option("--max-in-flight-mb", v.maxInFlightMb,
                 "request bodies being received and answers being sent, in MiB")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
  app.add_option("--max-in-flight-per-address-mb", v.maxInFlightPerAddressMb,
                 "the same for the connections of one address (an IPv6 /64 counts as one), in MiB")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
  app.add_option("--max-failed-joins", s.limits.maxFailedJoinsPerMinute,
                 "wrong join codes one address may try per minute")
      ->capture_default_str();
  app.add_option("--max-join-guard-addresses", s.limits.maxJoinGuardAddresses,
                 "address prefixes whose wrong join codes are counted at once")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{10000000}));
  app.add_option("--pin-changes", v.pinChanges,
                 "who may change operator PINs: \"network\" (consoles, code 16) or \"admin-only\" "
                 "(only \"qepserver operator pin\")")
      ->capture_default_str()
      ->check(CLI::IsMember({"network", "admin-only"}));
  app.add_option("--max-pin-requests", s.limits.maxPinRequestsPerMinute,
                 "PIN reads and changes one address may make per operator and minute")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1000000}));
  app.add_option("--max-stored-mb", v.maxStoredMb, "all mailboxes and snapshots together, in MiB")
      ->capture_default_str();
  app.add_option("--max-room-stored-mb", v.maxRoomStoredMb,
                 "what one room may store of that, in MiB")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
}

std::vector<std::string> CheckConfigFile(const std::string& path) {
  std::ifstream in(path);
  // An unreadable file yields a single message and no line checks.
  if (!in) return {path + ": cannot be read"};
  std::vector<std::string> problems;
  std::map<std::string, int> seen;
  for (const ConfigLine& line : ReadConfigLines(in)) {
    const std::string where = path + ":" + std::to_string(line.number) + ": ";
    if (!line.problem.empty()) {
      problems.push_back(where + line.problem);
      continue;
    }
    // Each line on a fresh set of options, so one bad line does not hide the next.
    OptionValues values;
    CLI::App app;
    AddServeOptions(app, values);
    // get_option_no_throw gives a null pointer for a name that is not declared, which is how
    // unknown names are caught.
    if (!app.get_option_no_throw("--" + line.name)) {
      problems.push_back(where + "unknown option \"" + line.name + "\"");
      continue;
    }
    if (const auto [it, fresh] = seen.emplace(line.name, line.number); !fresh) {
      problems.push_back(where + "\"" + line.name + "\" was set on line " +
                         std::to_string(it->second) + " already");
      continue;
    }
    std::vector<std::string> arguments{line.value, "--" + line.name};  // CLI11 reads them backwards
    try {
      app.parse(arguments);
    } catch (const CLI::ParseError& e) {
      // ParseError also covers the Range and IsMember checks, so an out-of-range or unlisted value
      // lands here with CLI11's own message.
      problems.push_back(where + e.what());
    }
  }
  return problems;
}

std::map<std::string, std::string> ReadConfigValues(const std::string& path) {
  // An unreadable file reads no lines and gives an empty map; unknown names are kept, as no option
  // is checked here.
  std::ifstream in(path);
  std::map<std::string, std::string> values;
  for (const ConfigLine& line : ReadConfigLines(in)) {
    if (line.problem.empty()) values[line.name] = line.value;
  }
  return values;
}

}  // namespace qep::relay
