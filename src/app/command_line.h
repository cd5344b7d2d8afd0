// The console's command line. An optional first argument is the enciphered participant
// number of a conference participant copy. Options:
//   --join CODE [--name NAME]   run the partner side: join the room with the shown code
//   --host-agent SEGMENT\NAME [--password-file FILE]
//                               run an unattended remote-access host: register it with the
//                               relay server and serve the rooms operators open for it
//   --join-conference ACCESSCODE [--name NAME]
//                               run a conference participant: join a free room of the
//                               conference with this access code
//   --server ADDRESS, --port PORT, --fast-port PORT
//                               use this relay server instead of the stored or built-in one
//   --settings-dir DIR          keep the settings in DIR instead of the user's folder
//   --download-dir DIR          put received files under DIR instead of the download folder
//   --quick-waits               short waits and intervals (tests and demonstrations)
//   --export-recording FILE DIR write a recording's pictures (PNG), sound (WAV) and, with
//                               ffmpeg, a video into DIR, and end
//   --diagnose                  run the start-up's connection search without a window,
//                               print what it tried and found, and end (0: relay answers)
//   --version, --help           print the version or the options and exit
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qep {

class CommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandLine {
  std::optional<std::string> ParticipantArgument;
  std::optional<std::string> JoinCode;
  bool JoinConference = false;  // JoinCode is a conference's access code
  std::optional<std::string> PartnerName;
  std::optional<std::string> HostAgent;  // SEGMENT\NAME
  std::optional<std::string> PasswordFile;
  std::optional<std::string> Server, Port, FastPort;
  std::optional<std::string> SettingsDir;
  std::optional<std::string> DownloadDir;
  bool QuickWaits = false;
  std::optional<std::string> ExportRecording;  // the .doda file
  std::string ExportFolder;
  bool Diagnose = false;
  bool Help = false;
  bool Version = false;
};

// Raises CommandLineError for an unknown option, a missing value, a join code that is not
// one to six digits, an access code that is not 1 to 20 printable characters, both joins, a host
// that is not SEGMENT\NAME, a join with --host-agent, a port that is not 1 to 65535, or a server address with characters a
// host name cannot have.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string CommandLineHelp();
// "qepconsole VERSION (relay protocol N)".
std::string CommandLineVersion();

}  // namespace qep
