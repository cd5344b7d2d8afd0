// The command set of the relay protocol as the console's session control uses it. Each
// function builds the command's URL, makes one request through its own THTTPKomm with a
// copy of the caller's proxy definition, deciphers the answer where the command's answer
// is enciphered and turns it into a result.
//
// A transport failure never raises out of a command function: the raw answer stays
// empty, so does its deciphered form, and the result follows from that (false, Valid
// false, an empty text). An enciphered answer that is not hex text raises ConversionError
// to the caller. Every field that comes from the server is checked before use. Texts
// handed in and out are UTF-8; on the wire they are code page 1252.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/answers.h"
#include "protocol/commands.h"
#include "protocol/session_endpoint.h"
#include "transport/http_komm.h"
#include "transport/proxy_definition.h"
#include "transport/status_display.h"

namespace qep {

using protocol::kProtocolVersion;
using protocol::kVersionCaption;
using protocol::NumberOr;

// Where the relay server is and how to reach it; the commands inside a session are handed
// the session identifier beside it.
using RelayEndpoint = SessionEndpoint;

// The partner's screen: width and strip height (screen height div 6).
struct TPartnerScreen {
  bool Valid = false;
  std::int32_t Width = 0;
  std::int32_t StripHeight = 0;
};

// The room request was refused; the message is the server's deciphered answer.
class RoomRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The partner did not report its screen size within the wait's bound.
class PartnerScreenTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- outside a session ---------------------------------------------------------------

// Command 19, the main window's connection test. The test's proxy definition (direct when
// `fastChannel` is set) is written to `proxyDefinition` whatever the outcome.
bool CheckConnection(const std::string& server, const std::string& port, const WindowBounds& mainWindow,
                     bool fastChannel, TProxyDef& proxyDefinition);

// Command 31: true when the server answers this console's version. `answer` receives the
// deciphered answer (empty after a failed request).
bool CheckProtocolVersion(const RelayEndpoint& relay, std::string& answer);

// Command 63: the operator list, one operator per line ("name" or "name@code").
std::string LoadOperatorList(const RelayEndpoint& relay);

// Command 51: the remote-access host list as the server sends it.
std::string LoadRemoteHostList(const RelayEndpoint& relay);

// Command 53: true when the server proves it knows the host's password.
bool CheckRemoteLogin(const RelayEndpoint& relay, std::string_view hostName, std::string_view password);

// Command 15: the operator's PIN as the server tells it ("-1": the operator has none);
// empty after a failed request. `operatorText` is the operator's code or display name.
std::string ReadOperatorPin(const RelayEndpoint& relay, std::string_view operatorText);

// Command 16: the server's answer to a new PIN ("0": stored; an empty PIN removes it);
// empty after a failed request.
std::string SetOperatorPin(const RelayEndpoint& relay, std::string_view operatorText, std::string_view newPin);

// Command 1: the room request of the session start.
struct RoomRequest {
  std::string OperatorText;  // the operator's code, else its display name, or the remote host
  std::string OperatorId;
  bool TrueColor = false;
  bool Presenting = false;
  std::string ConferenceSessionId;  // empty: not a conference participant
};

struct RoomAnswer {
  std::string SessionId;
  std::int64_t SessionNumber = 0;
};

// Raises RoomRequestError with the server's answer as message when the room was not
// created (an empty answer after a failed request included), and also when the answer
// carries a session identifier or number that cannot be used.
RoomAnswer RequestSessionRoom(const RelayEndpoint& relay, const RoomRequest& request);

// --- inside a session ----------------------------------------------------------------

// Command 18: the session protocol's text ("partner|notes", or empty when none is kept).
// Raises FormatError when the answer holds no whole text (a failed request included).
std::string LoadSessionProtocol(const RelayEndpoint& relay, const std::string& sessionId);

// Command 17: the server's result code for the saved text ("0" saved, "-1", "-2", "-3"
// refused, see protocol/operator_services.h); empty after a failed request.
std::string SaveSessionProtocol(const RelayEndpoint& relay, const std::string& sessionId, std::string_view text);

// Command 32: the status string; empty after a failed request.
std::string PollStatus(const RelayEndpoint& relay, const std::string& sessionId);

// Command 4, the download half of the partner snapshot: the deciphered, inflated bitmap
// file; empty when the server had none. Raises FormatError when the snapshot is damaged
// or inflates beyond kMaxSnapshotBytes. The status label and images are optional.
inline constexpr std::size_t kMaxSnapshotBytes = 256u << 20;
std::vector<std::uint8_t> DownloadPartnerSnapshot(const RelayEndpoint& relay, const std::string& sessionId,
                                                  LabelControl* statusLabel = nullptr,
                                                  ImageControl* onlineImage = nullptr,
                                                  ImageControl* offlineImage = nullptr);

// Command 5.
void LeaveSession(const RelayEndpoint& relay, const std::string& sessionId);
// Command 33: this console's primary screen size.
void AnnounceOwnScreen(const RelayEndpoint& relay, const std::string& sessionId, int width, int height);
// Command 34.
TPartnerScreen QueryPartnerScreen(const RelayEndpoint& relay, const std::string& sessionId);
// Command 35: true when the switch was granted.
bool RequestDirectionSwitch(const RelayEndpoint& relay, const std::string& sessionId);
// Command 36: "0" or "1" (any other value is sent as "1").
void ReportPresenterState(const RelayEndpoint& relay, const std::string& sessionId, int state);
// Command 38: the presenting side's primary screen size.
void AnnouncePresenterScreen(const RelayEndpoint& relay, const std::string& sessionId, int width, int height);

// Command 39, asked again every `interval` until the server reports a size with both
// values non-zero. Gives up with PartnerScreenTimeout after `limit`, so a partner that
// never reports cannot hold the console for ever.
struct PartnerScreenWait {
  std::chrono::milliseconds interval{1000};
  std::chrono::milliseconds limit{120000};
};
TPartnerScreen WaitForPartnerScreen(const RelayEndpoint& relay, const std::string& sessionId,
                                    const PartnerScreenWait& wait = {});

// Command 41.
void CloseSessionRoom(const RelayEndpoint& relay, const std::string& sessionId);
// Command 52.
void RequestHostFileTransfer(const RelayEndpoint& relay, const std::string& sessionId);

// Command 56: posts the enciphered set-up record (protocol/answers.h).
void SendConferenceSetup(const RelayEndpoint& relay, const std::string& sessionId, std::string_view name,
                         std::int32_t participants, std::string_view accessCode);

// Command 60: the participant's name; empty after a failed request.
std::string QueryParticipantName(const RelayEndpoint& relay, const std::string& sessionId);

// Command 66: true when the server answers this console's session number.
bool AnnounceDirectPort(const RelayEndpoint& relay, const std::string& sessionId, int directPort,
                        std::int64_t sessionNumber);

// --- display ---------------------------------------------------------------------------

// Caption and hint "V4.70 Build:47000016", hint on.
void ShowVersion(LabelControl& label);
// The warning box about an outdated protocol version.
void ShowOutdatedModule();

}  // namespace qep
