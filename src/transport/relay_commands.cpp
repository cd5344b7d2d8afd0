#include "transport/relay_commands.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>

#include "crypto/crypt_rijndael.h"
#include "support/codepage.h"
#include "support/errors.h"
#include "support/memory_stream.h"
#include "support/user_report.h"
#include "support/utilities.h"
#include "support/zlib_codec.h"
#include "transport/relay_url.h"
#include "transport/transport_texts.h"

namespace qep {

namespace {

constexpr std::size_t kMaxSessionIdLength = 64;
// A refusal text of the server goes into a message box; a page of garbage must not.
constexpr std::size_t kMaxRefusalTextLength = 500;
constexpr std::int64_t kMaxScreenSide = 65535;

std::string Fetch(const RelayEndpoint& relay, std::uint8_t mode, const std::string& url,
                  MemoryStream* stream = nullptr) {
  THTTPKomm komm;
  komm.SetProxyDefinition(relay.ProxyDefinition);
  std::string answer;
  komm.Request(false, mode, answer, stream, url);
  return answer;
}

std::string FetchText(const RelayEndpoint& relay, const std::string& first, int code,
                      std::initializer_list<std::string_view> segments = {}) {
  return Fetch(relay, THTTPKomm::kGetText, RelayUrl(relay.Server, relay.Port, first, code, segments));
}

// The deciphered answer as the program's text; raises ConversionError for non-hex.
std::string Deciphered(std::string_view raw) { return Cp1252ToUtf8(DecryptFromHex(raw)); }

std::int64_t ScreenSideOr(std::string_view text, std::int64_t fallback) {
  const std::int64_t value = NumberOr(text, fallback);
  return value >= 0 && value <= kMaxScreenSide ? value : fallback;
}

bool UsableSessionId(std::string_view id) {
  if (id.empty() || id.size() > kMaxSessionIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

std::string Bounded(std::string text) {
  if (text.size() > kMaxRefusalTextLength) {
    std::size_t cut = kMaxRefusalTextLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    text.resize(cut);
  }
  return text;
}

}  // namespace

std::int64_t NumberOr(std::string_view text, std::int64_t fallback) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

bool CheckConnection(const std::string& server, const std::string& port, const WindowBounds& mainWindow,
                     bool fastChannel, TProxyDef& proxyDefinition) {
  THTTPKomm komm;
  komm.SetScreenRect(mainWindow);
  komm.SetSkipProxyDetection(fastChannel);
  std::string answer;
  komm.Request(true, THTTPKomm::kGetText, answer, nullptr, RelayUrl(server, port, "0", 19));
  proxyDefinition = komm.ProxyDefinition;
  return answer == "Ok";
}

bool CheckProtocolVersion(const RelayEndpoint& relay, std::string& answer) {
  answer.clear();
  answer = Deciphered(FetchText(relay, "0", 31, {kProtocolVersion}));
  return answer == kProtocolVersion;
}

namespace {

// A length-prefixed text in the answer stream; empty when the request failed or the
// answer does not hold a whole text.
std::string LengthPrefixedAnswer(const RelayEndpoint& relay, int code) {
  MemoryStream stream;
  Fetch(relay, THTTPKomm::kGetStream, RelayUrl(relay.Server, relay.Port, "0", code), &stream);
  stream.Rewind();
  try {
    return ReadLenString(stream);
  } catch (const FormatError&) {
    return {};
  }
}

}  // namespace

std::string LoadOperatorList(const RelayEndpoint& relay) {
  return Deciphered(LengthPrefixedAnswer(relay, 63));
}

std::string LoadRemoteHostList(const RelayEndpoint& relay) {
  return Cp1252ToUtf8(LengthPrefixedAnswer(relay, 51));
}

bool CheckRemoteLogin(const RelayEndpoint& relay, std::string_view hostName, std::string_view password) {
  const std::string host = Utf8ToCp1252(hostName);
  const std::string answer =
      DecryptFromHex(FetchText(relay, "0", 53, {"0", ToHex(host), EncryptToHex(Utf8ToCp1252(password))}));
  const std::string expected = ToHex(std::string(host.rbegin(), host.rend()));
  // An empty host name must not turn the empty answer of a failed request into a login.
  return !answer.empty() && answer == expected;
}

RoomAnswer RequestSessionRoom(const RelayEndpoint& relay, const RoomRequest& request) {
  const std::string conference = request.ConferenceSessionId.empty() ? "-1" : request.ConferenceSessionId;
  const std::string answer = Deciphered(FetchText(
      relay, ToHex(Utf8ToCp1252(request.OperatorText)), 1,
      {request.OperatorId, request.TrueColor ? "0" : "-1", request.Presenting ? "-1" : "0", conference}));
  if (answer.size() < 2 || answer[0] != '0' || answer[1] != '|') throw RoomRequestError(Bounded(answer));
  const std::vector<std::string> fields = SplitText(answer, '|');
  RoomAnswer room;
  room.SessionId = fields.size() > 1 ? fields[1] : std::string();
  room.SessionNumber = fields.size() > 2 ? NumberOr(fields[2], -1) : -1;
  // The identifier goes into every later URL and the number into the join code: an
  // answer that carries unusable ones is refused like any other answer.
  if (!UsableSessionId(room.SessionId) || room.SessionNumber < 0) throw RoomRequestError(Bounded(answer));
  return room;
}

std::string PollStatus(const RelayEndpoint& relay, const std::string& sessionId) {
  return Deciphered(FetchText(relay, sessionId, 32, {"CO", ""}));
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
                 RelayUrl(relay.Server, relay.Port, sessionId, 4));
  }
  if (received.Size() == 0) return {};
  const std::unique_ptr<MemoryStream> plain = DecryptStreamCopy(received);
  return ZlibInflate(plain->Bytes(), kMaxSnapshotBytes);
}

void LeaveSession(const RelayEndpoint& relay, const std::string& sessionId) {
  FetchText(relay, sessionId, 5);
}

void AnnounceOwnScreen(const RelayEndpoint& relay, const std::string& sessionId, int width, int height) {
  FetchText(relay, sessionId, 33, {std::to_string(width), std::to_string(height), "0"});
}

TPartnerScreen QueryPartnerScreen(const RelayEndpoint& relay, const std::string& sessionId) {
  const std::string answer = Deciphered(FetchText(relay, sessionId, 34));
  TPartnerScreen screen;
  if (answer.empty() || answer[0] != '0') return screen;
  const std::vector<std::string> fields = SplitText(answer, '|');
  if (fields.size() < 3) return screen;  // a size without both values is no size
  const std::int64_t width = ScreenSideOr(fields[1], -1);
  const std::int64_t height = ScreenSideOr(fields[2], -1);
  if (width < 0 || height < 0) return screen;
  screen.Valid = true;
  screen.Width = static_cast<std::int32_t>(width);
  screen.StripHeight = static_cast<std::int32_t>(height / 6);
  return screen;
}

bool RequestDirectionSwitch(const RelayEndpoint& relay, const std::string& sessionId) {
  return Deciphered(FetchText(relay, sessionId, 35)) == "0";
}

void ReportPresenterState(const RelayEndpoint& relay, const std::string& sessionId, int state) {
  FetchText(relay, sessionId, 36, {state == 0 ? "0" : "1"});
}

void AnnouncePresenterScreen(const RelayEndpoint& relay, const std::string& sessionId, int width,
                             int height) {
  FetchText(relay, sessionId, 38, {std::to_string(width), std::to_string(height)});
}

TPartnerScreen WaitForPartnerScreen(const RelayEndpoint& relay, const std::string& sessionId,
                                    const PartnerScreenWait& wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait.limit;
  TPartnerScreen screen;
  for (;;) {
    const std::string answer = Deciphered(FetchText(relay, sessionId, 39));
    if (answer.find('|') != std::string::npos) {
      const std::vector<std::string> fields = SplitText(answer, '|');
      screen.Valid = true;
      screen.Width = static_cast<std::int32_t>(ScreenSideOr(fields[0], 0));
      screen.StripHeight = static_cast<std::int32_t>(ScreenSideOr(fields[1], 0) / 6);
    } else {
      screen.Valid = false;
    }
    if (screen.Width != 0 && screen.StripHeight != 0) {
      screen.Valid = true;
      return screen;
    }
    if (std::chrono::steady_clock::now() + wait.interval > deadline) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait.limit).count();
      throw PartnerScreenTimeout("Der Partner hat die Größe seines Bildschirms nicht innerhalb von " +
                                 std::to_string(seconds) + " Sekunden gemeldet.");
    }
    std::this_thread::sleep_for(wait.interval);
  }
}

void CloseSessionRoom(const RelayEndpoint& relay, const std::string& sessionId) {
  FetchText(relay, sessionId, 41);
}

void RequestHostFileTransfer(const RelayEndpoint& relay, const std::string& sessionId) {
  FetchText(relay, sessionId, 52, {"0"});
}

std::vector<std::uint8_t> BuildConferenceSetupRecord(std::string_view name, std::int32_t participants,
                                                     std::string_view accessCode) {
  std::vector<std::uint8_t> record(kConferenceSetupSize, 0);
  auto putShortString = [&record](std::size_t offset, std::string_view text, std::size_t maxLength) {
    const std::string bytes = Utf8ToCp1252(text).substr(0, maxLength);
    record[offset] = static_cast<std::uint8_t>(bytes.size());
    std::memcpy(record.data() + offset + 1, bytes.data(), bytes.size());
  };
  putShortString(0, name, 50);
  const auto count = static_cast<std::uint32_t>(participants);
  for (int i = 0; i < 4; ++i) record[52 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  putShortString(56, accessCode, 20);
  return record;
}

void SendConferenceSetup(const RelayEndpoint& relay, const std::string& sessionId, std::string_view name,
                         std::int32_t participants, std::string_view accessCode) {
  const std::vector<std::uint8_t> record = BuildConferenceSetupRecord(name, participants, accessCode);
  const std::unique_ptr<MemoryStream> body =
      EncryptStreamCopy(MemoryStream(std::span<const std::uint8_t>(record)));
  body->Rewind();
  Fetch(relay, THTTPKomm::kPostStream, RelayUrl(relay.Server, relay.Port, sessionId, 56), body.get());
}

std::string QueryParticipantName(const RelayEndpoint& relay, const std::string& sessionId) {
  return Deciphered(FetchText(relay, sessionId, 60));
}

bool AnnounceDirectPort(const RelayEndpoint& relay, const std::string& sessionId, int directPort,
                        std::int64_t sessionNumber) {
  const std::string answer = Deciphered(FetchText(relay, sessionId, 66, {std::to_string(directPort)}));
  const std::int64_t number = NumberOr(answer, -1);
  // A failed request or a non-number never matches, not even a session number of -1.
  return number >= 0 && number == sessionNumber;
}

void ShowVersion(LabelControl& label) {
  label.SetCaption(std::string(kVersionCaption));
  label.SetHint(std::string(kVersionCaption));
  label.SetShowHint(true);
}

void ShowOutdatedModule() {
  ShowMessageBox(TransportText("GlMessBox114"), TransportText("GlMessBox113"), MessageBoxIcon::Warning,
                 MessageBoxButtons::Ok);
}

}  // namespace qep
