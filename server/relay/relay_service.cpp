#include "relay/relay_service.h"

#include <charconv>
#include <exception>

#include "crypto/crypt_rijndael.h"
#include "relay/file_transfer_commands.h"
#include "relay/logger.h"
#include "support/codepage.h"
#include "support/errors.h"
#include "support/memory_stream.h"
#include "support/utilities.h"

namespace qep::relay {

namespace {

constexpr std::size_t kMaxSegments = 32;
constexpr std::size_t kMaxSessionIdLength = 64;
constexpr int kMaxScreenSide = 65535;

RelayResponse Text(std::string_view plain) { return {200, "text/plain", qep::EncryptToHex(plain)}; }

RelayResponse Binary(std::string body) {
  return {200, "application/octet-stream", std::move(body)};
}

RelayResponse Error(int status, std::string_view why) {
  return {status, "text/plain", std::string(why) + "\n"};
}

// A decimal integer in [low, high]; an optional minus sign, nothing else.
std::optional<std::int64_t> ParseNumber(std::string_view text, std::int64_t low,
                                        std::int64_t high) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string Le32(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

// A 32-bit integer and the payload in one allocation (screen parts can be megabytes).
std::string Prefixed(std::int32_t value, const std::string& payload) {
  std::string out;
  out.reserve(4 + payload.size());
  out += Le32(value);
  out += payload;
  return out;
}

const std::string* Segment(const RelayPath& path, std::size_t index) {
  return index < path.segments.size() ? &path.segments[index] : nullptr;
}

RelayResponse PostAnswer(PostOutcome outcome, Channel channel) {
  switch (outcome) {
    case PostOutcome::Stored:
      return {200, "text/plain", {}};
    case PostOutcome::Malformed:
      return Error(400, std::string("malformed ") + ChannelName(channel) + " record");
    case PostOutcome::Full:
      return Error(503, std::string(ChannelName(channel)) + " mailbox full");
    case PostOutcome::UnknownSession:
      return Error(404, "unknown session");
    case PostOutcome::WrongSide:
      return Error(409, std::string("this side does not send ") + ChannelName(channel) +
                            " in the current direction");
  }
  return Error(500, "unexpected outcome");
}

std::optional<Channel> PostChannel(int code) {
  switch (code) {
    case code::kPostPointer:
      return Channel::Pointer;
    case code::kPostClicks:
      return Channel::Clicks;
    case code::kPostKeys:
      return Channel::Keys;
    case code::kPostParts:
      return Channel::ScreenParts;
    case code::kPostCursor:
      return Channel::Cursor;
    default:
      return std::nullopt;
  }
}

std::optional<Channel> FetchChannel(int code) {
  switch (code) {
    case code::kFetchPointer:
      return Channel::Pointer;
    case code::kFetchClicks:
      return Channel::Clicks;
    case code::kFetchKeys:
      return Channel::Keys;
    case code::kFetchParts:
      return Channel::ScreenParts;
    case code::kFetchCursor:
      return Channel::Cursor;
    default:
      return std::nullopt;
  }
}

// The commands that act on a room and carry the caller's session identifier first.
bool IsSessionCommand(int command) {
  if (PostChannel(command) || FetchChannel(command)) return true;
  switch (command) {
    case code::kPostSnapshot:
    case code::kFetchSnapshot:
    case code::kLeave:
    case code::kAnnounceOwnScreen:
    case code::kQueryPartnerScreen:
    case code::kSwitchDirection:
    case code::kPresenterState:
    case code::kAnnouncePresenterScreen:
    case code::kWaitPartnerScreen:
    case code::kCloseRoom:
      return true;
    default:
      return false;
  }
}

// The answer of a fetch in the form each receiver reads.
RelayResponse FetchAnswer(Channel channel, const std::optional<Fetched>& item) {
  switch (channel) {
    case Channel::ScreenParts:
      // A 32-bit status: 0 and one part, or -1 alone when none waits.
      if (!item) return Binary(Le32(-1));
      return Binary(Prefixed(0, item->payload));
    case Channel::Keys:
      // The number of batches still waiting after this one, then one enciphered batch.
      if (!item) return Binary({});
      return Binary(Prefixed(item->waitingAfter, item->payload));
    case Channel::Pointer:
    case Channel::Clicks:
    case Channel::Cursor:
      return Binary(item ? item->payload : std::string());
  }
  return Binary({});
}

}  // namespace

std::optional<RelayPath> ParseRelayPath(std::string_view target) {
  const auto query = target.find_first_of("?#");
  if (query != std::string_view::npos) target = target.substr(0, query);
  if (target.empty() || target.front() != '/') return std::nullopt;
  target.remove_prefix(1);
  RelayPath path;
  std::size_t index = 0;
  for (;;) {
    const auto slash = target.find('/');
    const std::string_view piece = target.substr(0, slash);
    if (index == 0) {
      path.first.assign(piece);
    } else if (index == 1) {
      // Codes are small decimal numbers; no sign, no spaces.
      if (piece.empty() || piece.size() > 6) return std::nullopt;
      for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
      }
      path.code = static_cast<int>(*ParseNumber(piece, 0, 999999));
    } else if (path.segments.size() < kMaxSegments) {
      path.segments.emplace_back(piece);
    }
    ++index;
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  if (index < 2) return std::nullopt;
  return path;
}

std::string FormatStatus(const StatusView& view) {
  std::string s = view.sessionId.substr(0, 5);
  s.resize(5, '-');
  s += view.fileFlag;  // 6: file waiting, files asked for, nothing
  s += '|';
  s += view.snapshotWaiting ? '0' : '1';  // 8
  s += '|';
  s += static_cast<char>('0' + std::min(view.partsWaitingForOther, 9));  // 10
  s += '|';
  s += (view.otherJoined && !view.otherGone && view.otherViewing) ? '0' : '1';  // 12
  s += (view.otherJoined && view.otherGone) ? '0' : '1';                        // 13
  s += '|';
  s += view.presents ? '1' : '0';  // 15
  s += '|';
  s += '1';  // 17: no complete screen requested
  s += '|';
  s += view.remoteControl;  // 19
  return s;
}

std::string ForeignStatus() {
  StatusView gone;
  gone.sessionId = std::string(kForeignStatusTag);
  gone.otherJoined = true;
  gone.otherGone = true;
  return FormatStatus(gone);
}

RelayResponse RelayService::Handle(RelayRequest request) {
  if (request.method != "GET" && request.method != "POST") {
    return Error(405, "only GET and POST are relayed");
  }
  const auto path = ParseRelayPath(request.target);
  if (!path) return Error(400, "malformed path: expected /first/code/...");
  try {
    RelayResponse answer = Dispatch(*path, request);
    if (LogEnabled(LogLevel::Debug)) {
      // Five characters of the identifier follow a room without giving it away.
      LogDebug(request.method + " " + Printable(path->first, 5) + " command " +
               std::to_string(path->code) + ": " + std::to_string(answer.status) + ", " +
               std::to_string(answer.body.size()) + " bytes");
    }
    return answer;
  } catch (const qep::ConversionError& e) {
    return Error(400, std::string("malformed segment: ") + e.what());
  } catch (const DatabaseError& e) {
    LogError(std::string("database: ") + e.what());
    return Error(500, "database error");
  } catch (const std::exception& e) {
    LogError("command " + std::to_string(path->code) + " failed: " + e.what());
    return Error(500, "internal error");
  }
}

RelayResponse RelayService::Dispatch(const RelayPath& path, RelayRequest& request) {
  switch (path.code) {
    case code::kConnectionTest:
      return Text("Ok");
    case code::kVersion:
      // A console compares the answer with its own version text, so the server always
      // names the one version it speaks.
      return Text(kProtocolVersion);
    case code::kOperatorList:
      return OperatorList();
    case code::kRoomRequest:
      return RequestRoom(path);
    case code::kPartnerJoin:
      return JoinRoom(path, request.remote);
    case code::kStatus:
      return AnswerStatus(path);
    case code::kAnnounceFile:
    case code::kReadAnnouncement:
    case code::kReceiverReady:
    case code::kPostFilePart:
    case code::kFetchFilePart:
    case code::kPartHandedOn:
    case code::kFilePartWaiting:
    case code::kConfirmFiles:
    case code::kFilesConfirmed:
    case code::kRequestFiles:
      return AnswerFileTransfer(*rooms_, path, request.body);
    case code::kAnnounceDirectPort:
      return AnnounceDirectPort(path, request.remote);
    default:
      break;
  }

  if (!IsSessionCommand(path.code)) return Text(kUnknownCommandText);
  if (path.first.empty() || path.first.size() > kMaxSessionIdLength) {
    return Error(404, "unknown session");
  }
  const std::string& id = path.first;
  const RelayResponse ok = Text("0");
  const RelayResponse unknown = Error(404, "unknown session");

  if (const auto channel = PostChannel(path.code)) {
    return PostAnswer(rooms_->Post(id, *channel, std::move(request.body)), *channel);
  }
  if (const auto channel = FetchChannel(path.code)) {
    const auto item = rooms_->Fetch(id, *channel);
    if (!item) return unknown;
    return FetchAnswer(*channel, *item);
  }

  switch (path.code) {
    case code::kPostSnapshot: {
      const auto outcome = rooms_->PostSnapshot(id, std::move(request.body));
      if (outcome != PostOutcome::Stored) {
        return outcome == PostOutcome::Malformed ? Error(400, "empty snapshot")
               : outcome == PostOutcome::Full    ? Error(503, "snapshot too large")
                                                 : unknown;
      }
      return ok;
    }
    case code::kFetchSnapshot: {
      auto snapshot = rooms_->FetchSnapshot(id);
      if (!snapshot) return unknown;
      return Binary(snapshot->value_or(std::string()));
    }
    case code::kLeave:
      return rooms_->Leave(id) ? ok : unknown;
    case code::kCloseRoom:
      return rooms_->Close(id) ? ok : unknown;
    case code::kAnnounceOwnScreen:
    case code::kAnnouncePresenterScreen: {
      const auto* w = Segment(path, 0);
      const auto* h = Segment(path, 1);
      const auto width = w ? ParseNumber(*w, 1, kMaxScreenSide) : std::nullopt;
      const auto height = h ? ParseNumber(*h, 1, kMaxScreenSide) : std::nullopt;
      if (!width || !height) return Error(400, "screen width and height expected (1 to 65535)");
      const ScreenSize size{static_cast<int>(*width), static_cast<int>(*height)};
      return rooms_->AnnounceScreen(id, size) ? ok : unknown;
    }
    case code::kQueryPartnerScreen: {
      const auto screen = rooms_->OtherScreen(id);
      if (!screen) return unknown;
      if (!*screen) return Text("-1");
      return Text("0|" + std::to_string((*screen)->width) + "|" +
                  std::to_string((*screen)->height));
    }
    case code::kWaitPartnerScreen: {
      const auto screen = rooms_->OtherScreen(id);
      if (!screen) return unknown;
      if (!*screen) return Text("0|0");
      return Text(std::to_string((*screen)->width) + "|" + std::to_string((*screen)->height));
    }
    case code::kSwitchDirection:
      switch (rooms_->SwitchDirection(id)) {
        case SwitchOutcome::Granted:
          return ok;
        case SwitchOutcome::NotLive:
          return Text("1");
        case SwitchOutcome::UnknownSession:
          return unknown;
      }
      return unknown;
    case code::kPresenterState: {
      const auto* state = Segment(path, 0);
      if (!state || (*state != "0" && *state != "1")) {
        return Error(400, "remote-control state \"0\" or \"1\" expected");
      }
      return rooms_->SetRemoteControl(id, (*state)[0]) ? ok : unknown;
    }
    default:
      break;
  }
  return Text(kUnknownCommandText);
}

RelayResponse RelayService::OperatorList() {
  const std::string list = operators_ ? qep::Utf8ToCp1252(operators_->ListText()) : std::string();
  qep::MemoryStream stream;
  qep::WriteLenString(qep::EncryptToHex(list), stream);
  return Binary(stream.ToString());
}

RelayResponse RelayService::RequestRoom(const RelayPath& path) {
  const auto* operatorId = Segment(path, 0);
  const auto* colour = Segment(path, 1);
  const auto* direction = Segment(path, 2);
  const auto* conference = Segment(path, 3);
  if (!operatorId || !colour || !direction) {
    return Error(400, "room request: operator id, colour flag and direction flag expected");
  }
  if (*direction != "-1" && *direction != "0") {
    return Error(400, "room request: direction flag \"-1\" or \"0\" expected");
  }
  if (!ParseNumber(*colour, -1, 0))
    return Error(400, "room request: colour flag \"0\" or \"-1\" expected");
  if (operatorId->size() > 32 || (conference && conference->size() > kMaxSessionIdLength)) {
    return Error(400, "room request: segment too long");
  }
  const std::string operatorText = qep::Cp1252ToUtf8(qep::FromHex(path.first));
  const auto record = operators_ ? operators_->Find(operatorText) : std::nullopt;
  if (!record) {
    LogWarning("room refused: unknown operator \"" + Printable(operatorText) + "\"");
    return Text(kUnknownOperatorText);
  }
  relay::RoomRequest room;
  room.operatorName = record->name;
  room.operatorId = *operatorId;
  room.colourFlag = *colour;
  room.consolePresents = *direction == "-1";
  room.conferenceId = conference ? *conference : "-1";
  const auto ticket = rooms_->CreateRoom(room);
  if (!ticket) return Text(kServerFullText);
  return Text("0|" + ticket->sessionId + "|" + std::to_string(ticket->sessionNumber));
}

void JoinGuard::Roll(Clock::time_point now) {
  if (now - windowStart_ >= std::chrono::minutes(1)) {
    failures_.clear();
    windowStart_ = now;
  }
}

bool JoinGuard::Allowed(const std::string& remote, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Roll(now);
  auto it = failures_.find(remote);
  // A full table refuses addresses it cannot count, rather than forgetting the others.
  if (it == failures_.end()) return failures_.size() < maxAddresses_;
  return it->second < maxFailures_;
}

void JoinGuard::Failed(const std::string& remote, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Roll(now);
  if (failures_.size() >= maxAddresses_ && !failures_.contains(remote)) return;
  ++failures_[remote];
}

RelayResponse RelayService::JoinRoom(const RelayPath& path, const std::string& remote) {
  const auto* joinCode = Segment(path, 0);
  if (!joinCode || joinCode->empty() || joinCode->size() > 6 ||
      !ParseNumber(*joinCode, 0, 999999) || (*joinCode)[0] == '-') {
    return Error(400, "join code of up to six digits expected");
  }
  std::string name;
  if (const auto* hexName = Segment(path, 1); hexName && hexName->size() <= 200) {
    name = qep::Cp1252ToUtf8(qep::FromHex(*hexName));
  } else if (hexName) {
    return Error(400, "partner name too long");
  }
  const auto now = JoinGuard::Clock::now();
  if (!joinGuard_.Allowed(remote, now)) {
    LogWarning("join refused: too many wrong codes from " + Printable(remote));
    return Text(kTooManyJoinsText);
  }
  SideTicket ticket;
  switch (rooms_->Join(*joinCode, name, &ticket)) {
    case JoinOutcome::UnknownCode:
      joinGuard_.Failed(remote, now);
      return Text(kUnknownJoinCodeText);
    case JoinOutcome::Taken:
      return Text(kRoomTakenText);
    case JoinOutcome::Joined:
      break;
  }
  return Text("0|" + ticket.sessionId + "|" + std::to_string(ticket.sessionNumber) + "|" +
              (ticket.presents ? "-1" : "0"));
}

RelayResponse RelayService::AnnounceDirectPort(const RelayPath& path,
                                               const std::string& remote) {
  const auto* portText = Segment(path, 0);
  // -1 is what a console without a listener sends; it gets -1 back like every refusal.
  const auto port = portText ? ParseNumber(*portText, -1, 65535) : std::nullopt;
  if (!port) return Error(400, "direct port expected (-1 to 65535)");
  if (path.first.empty() || path.first.size() > kMaxSessionIdLength) {
    return Error(404, "unknown session");
  }
  const auto number = rooms_->SessionNumberOf(path.first);
  if (!number) return Error(404, "unknown session");
  if (*port <= 0 || !directPorts_ || remote.empty() ||
      !directPorts_->Announce(path.first, remote, static_cast<int>(*port))) {
    return Text("-1");
  }
  return Text(std::to_string(*number));
}

RelayResponse RelayService::AnswerStatus(const RelayPath& path) {
  const auto view =
      path.first.size() <= kMaxSessionIdLength ? rooms_->Status(path.first) : std::nullopt;
  return Text(view ? FormatStatus(*view) : ForeignStatus());
}

}  // namespace qep::relay
