/*
 * Wraps each relay server command as one request through THTTPKomm. The command code, a session id
 * or hex-encoded operator text, and any argument segments go into a RelayUrl. Most answers arrive
 * as hex ciphertext that Deciphered turns into UTF-8. Each call creates its own THTTPKomm carrying
 * the relay's proxy definition; CheckConnection instead starts without one and hands back the
 * definition its request ended with. Stream commands move MemoryStream bodies, enciphered for
 * snapshots, the session protocol and conference setup, and zlib-packed for snapshots.
 */
#include "transport/relay_commands.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>

#include "crypto/crypt_rijndael.h"
#include "protocol/file_transfer.h"
#include "protocol/operator_services.h"
#include "protocol/relay_url.h"
#include "support/codepage.h"
#include "support/errors.h"
#include "support/memory_stream.h"
#include "support/user_report.h"
#include "support/utilities.h"
#include "support/zlib_codec.h"
#include "transport/transport_texts.h"

namespace qep {

namespace {

namespace cmd = protocol::cmd;
using protocol::RelayUrl;

// A refusal text of the server goes into a message box; a page of garbage must not.
constexpr std::size_t kMaxRefusalTextLength = 500;

// The mode selects text or stream, get or post. The stream receives the answer body or supplies
// the upload, and the text answer is returned.
std::string Fetch(const RelayEndpoint& relay, std::uint8_t mode, const std::string& url,
                  MemoryStream* stream = nullptr) {
  THTTPKomm komm;
  komm.SetProxyDefinition(relay.ProxyDefinition);
  std::string answer;
  komm.Request(false, mode, answer, stream, url);
  return answer;
}

// Builds the URL from the relay's server and port, the first segment, the command code and the
// extra segments.
std::string FetchText(const RelayEndpoint& relay, const std::string& first, int code,
                      std::initializer_list<std::string_view> segments = {}) {
  return Fetch(relay, THTTPKomm::kGetText, RelayUrl(relay.Server, relay.Port, first, code, segments));
}

// The deciphered answer as the program's text; raises ConversionError for non-hex.
std::string Deciphered(std::string_view raw) { return Cp1252ToUtf8(DecryptFromHex(raw)); }

// Backs the cut up over UTF-8 continuation bytes (10xxxxxx) so no character is split. Example:
// when byte 500 continues a two-byte character that starts at 499, the text keeps 499 bytes.
std::string Bounded(std::string text) {
  if (text.size() > kMaxRefusalTextLength) {
    std::size_t cut = kMaxRefusalTextLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    text.resize(cut);
  }
  return text;
}

}  // namespace

// Succeeds only when the answer equals the connection-ok text exactly. The proxy definition is
// copied back whether or not it succeeds.
bool CheckConnection(const std::string& server, const std::string& port, const WindowBounds& mainWindow,
                     bool fastChannel, TProxyDef& proxyDefinition) {
  THTTPKomm komm;
  komm.SetScreenRect(mainWindow);
  komm.SetSkipProxyDetection(fastChannel);
  std::string answer;
  komm.Request(true, THTTPKomm::kGetText, answer, nullptr, RelayUrl(server, port, "0", cmd::kConnectionTest));
  proxyDefinition = komm.ProxyDefinition;
  return answer == protocol::kConnectionOk;
}

// Sends the own version and expects the same text back. The deciphered answer stays in the
// out-parameter for the caller, and a non-hex answer raises ConversionError.
bool CheckProtocolVersion(const RelayEndpoint& relay, std::string& answer) {
  answer.clear();
  answer = Deciphered(FetchText(relay, "0", cmd::kVersion, {kProtocolVersion}));
  return answer == kProtocolVersion;
}

namespace {

// A length-prefixed text in the answer stream; empty when the request failed or the
// answer does not hold a whole text.
std::string LengthPrefixedAnswer(const RelayEndpoint& relay, int code) {
  MemoryStream stream;
  Fetch(relay, THTTPKomm::kGetStream, RelayUrl(relay.Server, relay.Port, "0", code), &stream);
  // Reading must start at the beginning of what was received.
  stream.Rewind();
  try {
    return ReadLenString(stream);
  } catch (const FormatError&) {
    return {};
  }
}

}  // namespace

std::string LoadOperatorList(const RelayEndpoint& relay) {
  return Deciphered(LengthPrefixedAnswer(relay, cmd::kOperatorList));
}

std::string LoadRemoteHostList(const RelayEndpoint& relay) {
  // This list arrives unciphered and needs only the code-page conversion.
  return Cp1252ToUtf8(LengthPrefixedAnswer(relay, cmd::kRemoteHostList));
}

// The operator text travels as hex of its Windows-1252 bytes in the first URL segment.
std::string ReadOperatorPin(const RelayEndpoint& relay, std::string_view operatorText) {
  return Deciphered(FetchText(relay, ToHex(Utf8ToCp1252(operatorText)), cmd::kReadPin));
}

// The new PIN is enciphered before it goes into a URL segment.
std::string SetOperatorPin(const RelayEndpoint& relay, std::string_view operatorText, std::string_view newPin) {
  return Deciphered(
      FetchText(relay, ToHex(Utf8ToCp1252(operatorText)), cmd::kSetPin, {EncryptToHex(Utf8ToCp1252(newPin))}));
}

std::string LoadSessionProtocol(const RelayEndpoint& relay, const std::string& sessionId) {
  MemoryStream stream;
  Fetch(relay, THTTPKomm::kGetStream, RelayUrl(relay.Server, relay.Port, sessionId, cmd::kLoadSessionProtocol),
        &stream);
  const auto cipher = protocol::ParseSessionProtocolBody(stream.ToString());
  // An answer without a session protocol body is a format error, not an empty protocol.
  if (!cipher) throw FormatError("noint no session protocol in the answer");
  return Deciphered(*cipher);
}

std::string SaveSessionProtocol(const RelayEndpoint& relay, const std::string& sessionId, std::string_view text) {
  const std::string body = protocol::BuildSessionProtocolBody(EncryptToHex(Utf8ToCp1252(text)));
  MemoryStream stream(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  // Rewound so the upload starts at the body's first byte.
  stream.Rewind();
  return Deciphered(Fetch(relay, THTTPKomm::kPostStream,
                          RelayUrl(relay.Server, relay.Port, sessionId, cmd::kSaveSessionProtocol), &stream));
}

bool CheckRemoteLogin(const RelayEndpoint& relay, std::string_view hostName, std::string_view password) {
  const std::string host = Utf8ToCp1252(hostName);
  const std::string answer = DecryptFromHex(
      FetchText(relay, "0", cmd::kRemoteLogin, {"0", ToHex(host), EncryptToHex(Utf8ToCp1252(password))}));
  // The server proves the login by answering the hex of the host name's bytes in reverse order;
  // for host "AB" that is ToHex("BA").
  const std::string expected = ToHex(std::string(host.rbegin(), host.rend()));
  // An empty host name must not turn the empty answer of a failed request into a login.
  return !answer.empty() && answer == expected;
}

RoomAnswer RequestSessionRoom(const RelayEndpoint& relay, const RoomRequest& request) {
  // "-1" stands for no conference session.
  const std::string conference = request.ConferenceSessionId.empty() ? "-1" : request.ConferenceSessionId;
  const std::string answer = Deciphered(FetchText(
      relay, ToHex(Utf8ToCp1252(request.OperatorText)), cmd::kRoomRequest,
      {request.OperatorId, request.TrueColor ? "0" : "-1", request.Presenting ? "-1" : "0", conference}));
  const auto ticket = protocol::ParseRoomAnswer(answer);
  // An answer that is no room ticket is the server's refusal text, cut to a bounded length and
  // raised.
  if (!ticket) throw RoomRequestError(Bounded(answer));
  return RoomAnswer{ticket->SessionId, ticket->SessionNumber};
}

std::string PollStatus(const RelayEndpoint& relay, const std::string& sessionId) {
  // The console marker is followed by an empty final segment.
  return Deciphered(FetchText(relay, sessionId, cmd::kStatus, {protocol::kConsoleMarker, ""}));
}

std::vector<std::uint8_t> DownloadPartnerSnapshot(const RelayEndpoint& relay, const std::string& sessionId,
                                                  LabelControl* statusLabel, ImageControl* onlineImage,
                                                  ImageControl* offlineImage) {
  MemoryStream received;
  {
    THTTPKomm komm;
    komm.SetProxyDefinition(relay.ProxyDefinition);
    komm.SetStatusLabel(statusLabel);
    komm.SetOnlineImage(onlineImage);
    komm.SetOfflineImage(offlineImage);
    std::string answer;
    komm.Request(false, THTTPKomm::kGetStream, answer, &received,
                 RelayUrl(relay.Server, relay.Port, sessionId, cmd::kFetchSnapshot));
  }
  // An empty download yields an empty image without any deciphering.
  if (received.Size() == 0) return {};
  const std::unique_ptr<MemoryStream> plain = DecryptStreamCopy(received);
  // Inflation is capped at kMaxSnapshotBytes.
  return ZlibInflate(plain->Bytes(), kMaxSnapshotBytes);
}

void LeaveSession(const RelayEndpoint& relay, const std::string& sessionId) {
  FetchText(relay, sessionId, cmd::kLeave);
}

void AnnounceOwnScreen(const RelayEndpoint& relay, const std::string& sessionId, int width, int height) {
  FetchText(relay, sessionId, cmd::kAnnounceOwnScreen, {std::to_string(width), std::to_string(height), "0"});
}

TPartnerScreen QueryPartnerScreen(const RelayEndpoint& relay, const std::string& sessionId) {
  const auto size =
      protocol::ParsePartnerScreenAnswer(Deciphered(FetchText(relay, sessionId, cmd::kQueryPartnerScreen)));
  TPartnerScreen screen;
  if (!size) return screen;
  screen.Valid = true;
  screen.Width = size->Width;
  // The strip height is a sixth of the reported height: 1080 gives 180. An unreadable answer
  // leaves Valid false and both sizes 0.
  screen.StripHeight = size->Height / 6;
  return screen;
}

bool RequestDirectionSwitch(const RelayEndpoint& relay, const std::string& sessionId) {
  // "0" means the switch was accepted.
  return Deciphered(FetchText(relay, sessionId, cmd::kSwitchDirection)) == "0";
}

void ReportPresenterState(const RelayEndpoint& relay, const std::string& sessionId, int state) {
  // Every state other than 0 is sent as "1".
  FetchText(relay, sessionId, cmd::kPresenterState, {state == 0 ? "0" : "1"});
}

void AnnouncePresenterScreen(const RelayEndpoint& relay, const std::string& sessionId, int width, int height) {
  FetchText(relay, sessionId, cmd::kAnnouncePresenterScreen, {std::to_string(width), std::to_string(height)});
}

TPartnerScreen WaitForPartnerScreen(const RelayEndpoint& relay, const std::string& sessionId,
                                    const PartnerScreenWait& wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait.limit;
  TPartnerScreen screen;
  for (;;) {
    const auto size =
        protocol::ParseWaitScreenAnswer(Deciphered(FetchText(relay, sessionId, cmd::kWaitPartnerScreen)));
    // A readable answer with a zero size still counts as not yet reported, and polling goes on.
    screen.Valid = size.has_value();
    screen.Width = size ? size->Width : 0;
    screen.StripHeight = size ? size->Height / 6 : 0;
    // A height below 6 gives a strip height of 0 and keeps waiting.
    if (screen.Width != 0 && screen.StripHeight != 0) {
      screen.Valid = true;
      return screen;
    }
    // Gives up before sleeping when the next pause would pass the deadline. Example: limit 30 s
    // and interval 1 s end the wait once less than a second remains.
    if (std::chrono::steady_clock::now() + wait.interval > deadline) {
      // The message names the limit in whole seconds.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait.limit).count();
      throw PartnerScreenTimeout("Der Partner hat die Größe seines Bildschirms nicht innerhalb von " +
                                 std::to_string(seconds) + " Sekunden gemeldet.");
    }
    std::this_thread::sleep_for(wait.interval);
  }
}

void CloseSessionRoom(const RelayEndpoint& relay, const std::string& sessionId) {
  FetchText(relay, sessionId, cmd::kCloseRoom);
}

void RequestHostFileTransfer(const RelayEndpoint& relay, const std::string& sessionId) {
  FetchText(relay, sessionId, cmd::kRequestFiles, {"0"});
}

void SendConferenceSetup(const RelayEndpoint& relay, const std::string& sessionId, std::string_view name,
                         std::int32_t participants, std::string_view accessCode) {
  // Name and access code go into the record in Windows-1252; the record is then enciphered into
  // its own stream.
  const std::vector<std::uint8_t> record =
      protocol::BuildConferenceSetupRecord({Utf8ToCp1252(name), participants, Utf8ToCp1252(accessCode)});
  const std::unique_ptr<MemoryStream> body =
      EncryptStreamCopy(MemoryStream(std::span<const std::uint8_t>(record)));
  // Rewound so the upload starts at the first byte; the server's answer is not used.
  body->Rewind();
  Fetch(relay, THTTPKomm::kPostStream, RelayUrl(relay.Server, relay.Port, sessionId, cmd::kConferenceSetup),
        body.get());
}

std::string QueryParticipantName(const RelayEndpoint& relay, const std::string& sessionId) {
  return Deciphered(FetchText(relay, sessionId, cmd::kParticipantName));
}

bool AnnounceDirectPort(const RelayEndpoint& relay, const std::string& sessionId, int directPort,
                        std::int64_t sessionNumber) {
  const auto number = protocol::ParseDirectPortAnswer(
      Deciphered(FetchText(relay, sessionId, cmd::kAnnounceDirectPort, {std::to_string(directPort)})));
  // True only when the answer parses and carries this session's number.
  return number && *number == sessionNumber;
}

void ShowVersion(LabelControl& label) {
  // Caption and hint show the same version text.
  label.SetCaption(std::string(kVersionCaption));
  label.SetHint(std::string(kVersionCaption));
  label.SetShowHint(true);
}

void ShowOutdatedModule() {
  ShowMessageBox(TransportText("GlMessBox114"), TransportText("GlMessBox113"), MessageBoxIcon::Warning,
                 MessageBoxButtons::Ok);
}

}  // namespace qep
