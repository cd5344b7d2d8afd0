/*
 * Turns the console's arguments into a CommandLine, checking each value where it is read and the
 * rules between options once the loop ends, and supplies the help and version texts. Values are
 * checked in the order given, so a bad value is reported before a clash with an earlier option.
 */
#include "app/command_line.h"

#include <algorithm>

#include "protocol/answers.h"
#include "protocol/commands.h"
#include "protocol/remote_access.h"
#include "support/codepage.h"

#include "session/partner_join.h"
#include "transport/relay_commands.h"

#ifndef QEP_VERSION
// Applies only when the build defines no QEP_VERSION.
#define QEP_VERSION "0.0.0"
#endif

namespace qep {

namespace {

std::string PortValue(const std::string& option, const std::string& value) {
  // Whatever NumberOr yields outside 1 to 65535, 0 included, is refused; an accepted port is
  // returned as the number's decimal text.
  const std::int64_t number = NumberOr(value, 0);
  if (number < 1 || number > 65535)
    throw CommandLineError(option + " needs a port number 1 to 65535, not '" + value + "'");
  return std::to_string(number);
}

std::string ServerValue(const std::string& value) {
  // Accepts 1 to 161 ASCII letters, digits and . - : [ ] _, so host names and bracketed IPv6
  // literals such as [::1] pass while spaces, slashes and any non-ASCII byte do not.
  const bool usable = !value.empty() && value.size() <= 161 && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == ':' || c == '[' || c == ']' || c == '_';
  });
  if (!usable) throw CommandLineError("--server needs a host name or address, not '" + value + "'");
  return value;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Consumes the next argument as the value by advancing i, so it is never read as an option; a
    // value beginning with a dash is accepted as it stands.
    const auto value = [&]() -> std::string {
      if (i + 1 >= arguments.size()) throw CommandLineError(argument + " needs a value");
      return arguments[++i];
    };
    if (argument == "--join") {
      const std::string code = value();
      if (!IsJoinCode(code))
        throw CommandLineError("--join needs the session code of one to six digits, not '" + code + "'");
      // Any earlier --join or --join-conference sets JoinCode, so giving --join twice also fails
      // with this message.
      if (line.JoinCode) throw CommandLineError("--join and --join-conference exclude each other");
      line.JoinCode = code;
    } else if (argument == "--host-agent") {
      const std::string host = value();
      // The host is converted to code page 1252 only for the check; the UTF-8 text is what is
      // stored.
      if (!protocol::SplitHostKey(Utf8ToCp1252(host)))
        throw CommandLineError("--host-agent needs the host as SEGMENT\\NAME, not '" + host + "'");
      line.HostAgent = host;
    } else if (argument == "--password-file") {
      line.PasswordFile = value();
    } else if (argument == "--join-conference") {
      const std::string code = value();
      if (!protocol::IsAccessCode(Utf8ToCp1252(code)))
        throw CommandLineError("--join-conference needs the access code of 1 to 20 characters");
      if (line.JoinCode) throw CommandLineError("--join and --join-conference exclude each other");
      line.JoinCode = code;
      line.JoinConference = true;
    } else if (argument == "--name") {
      line.PartnerName = value();
    } else if (argument == "--server") {
      line.Server = ServerValue(value());
    } else if (argument == "--port") {
      line.Port = PortValue(argument, value());
    } else if (argument == "--fast-port") {
      line.FastPort = PortValue(argument, value());
    } else if (argument == "--settings-dir") {
      line.SettingsDir = value();
    } else if (argument == "--download-dir") {
      line.DownloadDir = value();
      if (line.DownloadDir->empty()) throw CommandLineError("--download-dir needs a folder");
    } else if (argument == "--version") {
      line.Version = true;
    } else if (argument == "--diagnose") {
      line.Diagnose = true;
    } else if (argument == "--quick-waits") {
      line.QuickWaits = true;
    } else if (argument == "--export-recording") {
      // Takes two values in order, the recording file and then the folder.
      line.ExportRecording = value();
      line.ExportFolder = value();
    } else if (argument == "--help" || argument == "-h") {
      line.Help = true;
    } else if (argument.rfind("--", 0) == 0 || (argument.size() > 1 && argument[0] == '-')) {
      throw CommandLineError("unknown option " + argument);
    } else if (!line.ParticipantArgument && i == 0) {
      line.ParticipantArgument = argument;
    } else {
      throw CommandLineError("unexpected argument " + argument);
    }
  }
  // These rules run after all arguments, so option order does not matter, and --help or --version
  // do not skip them: "--help --name x" still fails.
  if (line.PartnerName && !line.JoinCode) throw CommandLineError("--name belongs to --join or --join-conference");
  if (line.HostAgent && line.JoinCode) throw CommandLineError("--host-agent excludes --join and --join-conference");
  if (line.HostAgent && !line.Server) throw CommandLineError("--host-agent needs --server");
  if (line.PasswordFile && !line.HostAgent) throw CommandLineError("--password-file belongs to --host-agent");
  // JoinCode is set by both joins, so --diagnose also excludes --join-conference.
  if (line.Diagnose && line.JoinCode) throw CommandLineError("--diagnose and --join exclude each other");
  return line;
}

std::string CommandLineHelp() {
  return "Usage: qepconsole [PARTICIPANT] [OPTIONS]\n"
         "  --join CODE          join the session room whose code the operator's console shows\n"
         "  --join-conference ACCESSCODE\n"
         "                       join the web conference with this access code as a participant\n"
         "  --name NAME          the name the partner or participant joins with\n"
         "  --host-agent SEGMENT\\NAME\n"
         "                       run an unattended remote-access host: register it with the relay\n"
         "                       server and serve the sessions operators open for it\n"
         "  --password-file FILE the host's password in the file's first line (with --host-agent;\n"
         "                       default: host-password in the settings folder)\n"
         "  --server ADDRESS     relay server address (instead of the stored or built-in one)\n"
         "  --port PORT          relay server HTTP port\n"
         "  --fast-port PORT     relay server fast port\n"
         "  --settings-dir DIR   folder of the console's settings\n"
         "  --download-dir DIR   folder for received files (default: the download folder)\n"
         "  --quick-waits        short waits and intervals, for tests and demonstrations\n"
         "  --export-recording FILE.doda DIR\n"
         "                       write the recording's pictures (PNG), its sound (WAV) and, when\n"
         "                       ffmpeg is installed, a video of both into DIR, and end\n"
         "  --diagnose           search the relay server as the start-up does (fast port, proxy,\n"
         "                       connection test) without a window, print each step, and end;\n"
         "                       exit code 0 when the relay server answers\n"
         "  --version            print the version and exit\n"
         "  -h, --help           print this help and exit\n";
}

std::string CommandLineVersion() {
  // With no QEP_VERSION this reads "qepconsole 0.0.0 (relay protocol " followed by
  // kProtocolVersion, a closing parenthesis and a newline.
  return std::string("qepconsole ") + QEP_VERSION + " (relay protocol " + std::string(protocol::kProtocolVersion) +
         ")\n";
}

}  // namespace qep
