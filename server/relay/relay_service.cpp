/*
 * Answers relay requests. HandleAsync refuses methods other than GET and POST and parses the
 * target into a first segment, a command code and further segments. It then either hands a
 * direct-port announcement to the direct-port service, leaves a live-channel fetch with the fetch
 * waiter when one is installed, or lets Dispatch answer at once. Dispatch routes each command to a
 * handler that works on the room registry or on the operator, host, direct-port and session
 * protocol services, which may be absent. Text answers go out enciphered as hex with status 200;
 * errors go out as plain text with their status. Join, PIN and host login attempts are counted by
 * the service's guards.
 */
#include "relay/relay_service.h"

#include <charconv>
#include <exception>
#include <future>
#include <unordered_map>

#include "crypto/crypt_rijndael.h"
#include "protocol/answers.h"
#include "protocol/operator_services.h"
#include "protocol/records.h"
#include "protocol/remote_access.h"
#include "protocol/status.h"
#include "relay/address_penalty.h"
#include "relay/file_transfer_commands.h"
#include "relay/logger.h"
#include "support/codepage.h"
#include "support/errors.h"
#include "support/memory_stream.h"
#include "support/utilities.h"

namespace qep::relay {

namespace {

using protocol::kMaxSessionIdLength;
// The screen side limit as an int, the upper bound that ParseNumber checks widths and heights
// against.
constexpr int kMaxScreenSide = static_cast<int>(protocol::kMaxScreenSide);

// The text cipher starts afresh for every text (its key is derived each time), which costs
// more than the rest of a small request. The answers that many requests share are
// enciphered once; the cipher gives the same text for the same answer every time.
const std::string* EncipheredOnce(std::string_view plain) {
  // Built once, on first use, under the language's rule for function-local statics. The map is not
  // changed afterwards, so concurrent lookups need no lock.
  static const std::unordered_map<std::string_view, std::string> kTexts = [] {
    std::unordered_map<std::string_view, std::string> texts;
    for (const std::string_view text : {std::string_view("Ok"), std::string_view("0"),
                                        std::string_view("1"), protocol::kProtocolVersion,
                                        protocol::kUnknownCommandText}) {
      texts.emplace(text, qep::EncryptToHex(text));
    }
    return texts;
  }();
  // Null for any other text, which Text then enciphers afresh.
  const auto it = kTexts.find(plain);
  return it == kTexts.end() ? nullptr : &it->second;
}

// Every text answer goes out as status 200, with the enciphered text as hex in the body.
RelayResponse Text(std::string_view plain) {
  const std::string* once = EncipheredOnce(plain);
  return {200, "text/plain", once ? *once : qep::EncryptToHex(plain)};
}

RelayResponse Binary(std::string body) {
  return {200, "application/octet-stream", std::move(body)};
}

// Error bodies stay plain, not enciphered: the reason followed by a newline.
RelayResponse Error(int status, std::string_view why) {
  return {status, "text/plain", std::string(why) + "\n"};
}

// A decimal integer in [low, high]; an optional minus sign, nothing else.
std::optional<std::int64_t> ParseNumber(std::string_view text, std::int64_t low,
                                        std::int64_t high) {
  // Nineteen characters hold every int64, up to 9223372036854775807, and a minus sign with 18
  // digits; longer text is refused before parsing. from_chars takes no "+" or spaces and must use
  // up the whole text, so "12a" fails while "007" gives 7.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Returns null when fewer than index + 1 segments follow the command code.
const std::string* Segment(const RelayPath& path, std::size_t index) {
  return index < path.segments.size() ? &path.segments[index] : nullptr;
}

// A stored post answers with an empty 200 body. Each refusal has its own status; for example, Full
// becomes 503 with "<channel> mailbox full".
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
  // Reached only for a value outside the enum's named outcomes.
  return Error(500, "unexpected outcome");
}

// The answer to a live-channel fetch.
RelayResponse FetchAnswer(Channel channel, const FetchWaiter::Result& item) {
  // An empty result means the session is unknown. Otherwise the protocol builds the channel's
  // fetch answer from the item.
  if (!item) return Error(404, "unknown session");
  return Binary(protocol::BuildHttpFetchAnswer(channel, *item));
}

// The channel of a fetch that may be held: a live-channel fetch whose first segment can
// be a session identifier.
std::optional<Channel> HoldableFetch(const RelayPath& path) {
  // A fetch qualifies only when the first segment could be a session id and the code fetches a
  // live channel. Anything else gives no channel and is dispatched at once.
  if (path.first.empty() || path.first.size() > kMaxSessionIdLength) return std::nullopt;
  return protocol::ChannelFetchedBy(path.code);
}

}  // namespace

// Most flags say "0" for yes and "1" for no. SnapshotFlag is "0" while a snapshot waits. JoinFlag
// is "0" only when the other side has joined, is not gone and is viewing. AliveFlag is "0" only
// when it has joined and is gone.
std::string FormatStatus(const StatusView& view) {
  protocol::StatusFields fields;
  fields.RoomTag = view.sessionId.substr(0, protocol::status::kRoomTagLength);
  fields.FileFlag = std::string(1, view.fileFlag);  // file waiting, files asked for, nothing
  fields.SnapshotFlag = view.snapshotWaiting ? "0" : "1";
  // The other side's backlog is one digit, capped at 9: twelve waiting parts show as '9'.
  fields.Backlog = std::string(1, static_cast<char>('0' + std::min(view.partsWaitingForOther, 9)));
  fields.JoinFlag = (view.otherJoined && !view.otherGone && view.otherViewing) ? "0" : "1";
  fields.AliveFlag = (view.otherJoined && view.otherGone) ? "0" : "1";
  fields.OwnDirection = view.presents ? "1" : "0";
  fields.FullScreenFlag = view.completeScreenWanted ? "0" : "1";
  fields.RemoteControl = std::string(1, view.remoteControl);
  return protocol::FormatStatus(fields);
}

// The status for an id the registry does not know. It uses the foreign tag as room tag and
// describes an other side that joined and is gone, so AliveFlag is "0" and JoinFlag is "1".
std::string ForeignStatus() {
  StatusView gone;
  gone.sessionId = std::string(protocol::kForeignStatusTag);
  gone.otherJoined = true;
  gone.otherGone = true;
  return FormatStatus(gone);
}

// Blocks the calling thread until done runs, which for a held fetch or a direct-port check can be
// well after HandleAsync returns. get() keeps this frame, and so the promise, alive until then.
RelayResponse RelayService::Handle(RelayRequest request) {
  std::promise<RelayResponse> promise;
  auto answer = promise.get_future();
  HandleAsync(std::move(request),
              [&promise](RelayResponse response) { promise.set_value(std::move(response)); });
  return answer.get();
}

void RelayService::HandleAsync(RelayRequest request, std::function<void(RelayResponse)> done,
                               std::function<bool()> stillWanted) {
  if (request.method != "GET" && request.method != "POST") {
    return done(Error(405, "only GET and POST are relayed"));
  }
  const auto path = protocol::ParseRelayPath(request.target);
  if (!path) return done(Error(400, "malformed path: expected /first/code/..."));
  // Only a debug log needs the request's words; the ordinary request copies nothing here.
  std::function<void(const RelayResponse&)> log = [](const RelayResponse&) {};
  // Without debug logging, log stays a no-op and the method, first segment and code are not
  // copied.
  if (LogEnabled(LogLevel::Debug)) {
    log = [method = request.method, first = path->first, code = path->code](const RelayResponse& answer) {
      // Five characters of the identifier follow a room without giving it away.
      LogDebug(method + " " + Printable(first, 5) + " command " + std::to_string(code) + ": " +
               std::to_string(answer.status) + ", " + std::to_string(answer.body.size()) +
               " bytes");
    };
  }
  std::optional<RelayResponse> answer;
  try {
    // Announcements come first because their answer may depend on a check made elsewhere. In that
    // case the handler returns no answer and calls the wrapped done itself, which logs as well.
    if (path->code == cmd::kAnnounceDirectPort) {
      answer = AnnounceDirectPort(*path, request.remote, [done, log](RelayResponse later) {
        log(later);
        done(std::move(later));
      });
      if (!answer) return;  // the handler answers when its check is over
    } else if (FetchWaiter* waiter = fetchWaiter_.load(); waiter && HoldableFetch(*path)) {
      const Channel channel = *HoldableFetch(*path);
      waiter->Fetch(
          path->first, channel,
          [done, log, channel](FetchWaiter::Result item) {
            RelayResponse later = FetchAnswer(channel, item);
            log(later);
            done(std::move(later));
          },
          std::move(stillWanted));
      return;
    } else {
      answer = Dispatch(*path, request);
    }
  } catch (const qep::ConversionError& e) {
    answer = Error(400, std::string("malformed segment: ") + e.what());
  } catch (const DatabaseError& e) {
    LogError(std::string("database: ") + e.what());
    answer = Error(500, "database error");
  } catch (const std::exception& e) {
    LogError("command " + std::to_string(path->code) + " failed: " + e.what());
    answer = Error(500, "internal error");
  }
  // answer is set on every path that reaches this line: by the announcement, by Dispatch or by a
  // catch.
  log(*answer);
  done(std::move(*answer));
}

// Decides from the method and target alone whether a request may carry a body. The request must be
// a POST, the command table must mark the command as posted, and the rooms must know the first
// segment as a session. No answer means the body may be taken.
std::optional<RelayResponse> RelayService::RefuseBody(std::string_view method,
                                                      std::string_view target) const {
  if (method != "POST") return Error(400, "only POST requests carry a body");
  const auto path = protocol::ParseRelayPath(target);
  if (!path) return Error(400, "malformed path: expected /first/code/...");
  const protocol::CommandInfo* command = protocol::FindCommand(path->code);
  if (!command || command->method != protocol::Method::Post)
    return Error(400, "this command takes no body");
  // Every command that takes a body is said by a side of a room.
  if (command->first != protocol::First::SessionId || path->first.size() > kMaxSessionIdLength ||
      !rooms_->SessionNumberOf(path->first)) {
    return Error(404, "unknown session");
  }
  return std::nullopt;
}

// The commands in this switch take no session id or have handlers of their own. Every other code
// must be a known command whose first segment is a session id; if not, the answer is the
// unknown-command text with status 200, not an error.
RelayResponse RelayService::Dispatch(const RelayPath& path, RelayRequest& request) {
  switch (path.code) {
    case cmd::kConnectionTest:
      return Text("Ok");
    case cmd::kVersion:
      // A console compares the answer with its own version text, so the server always
      // names the one version it speaks.
      return Text(protocol::kProtocolVersion);
    case cmd::kOperatorList:
      return OperatorList();
    case cmd::kRoomRequest:
      return RequestRoom(path, request.remote);
    case cmd::kPartnerJoin:
    case cmd::kConferenceJoin:
      return JoinRoom(path, request.remote);
    case cmd::kRemoteHostList:
      return HostList();
    case cmd::kRemoteLogin:
      return HostLogin(path, request.remote);
    case cmd::kHostAgentRegister:
      return AgentRegister(path, request.remote);
    case cmd::kHostAgentCall:
      return AgentCall(path);
    case cmd::kStatus:
      return AnswerStatus(path);
    case cmd::kReadPin:
    case cmd::kSetPin:
      return AnswerPin(path, request.remote);
    case cmd::kSaveSessionProtocol:
    case cmd::kLoadSessionProtocol:
      return AnswerSessionProtocol(path, request.body);
    case cmd::kAnnounceFile:
    case cmd::kReadAnnouncement:
    case cmd::kReceiverReady:
    case cmd::kPostFilePart:
    case cmd::kFetchFilePart:
    case cmd::kPartHandedOn:
    case cmd::kFilePartWaiting:
    case cmd::kConfirmFiles:
    case cmd::kFilesConfirmed:
    case cmd::kRequestFiles:
    case cmd::kFileWindow:
    case cmd::kPostFilePartAt:
    case cmd::kFetchFilePartAt:
      return AnswerFileTransfer(*rooms_, path, request.body);
    default:
      break;
  }

  const protocol::CommandInfo* command = protocol::FindCommand(path.code);
  if (!command || command->first != protocol::First::SessionId)
    return Text(protocol::kUnknownCommandText);
  if (path.first.empty() || path.first.size() > kMaxSessionIdLength) {
    return Error(404, "unknown session");
  }
  const std::string& id = path.first;
  // Built once per call and copied by the cases that return them.
  const RelayResponse ok = Text("0");
  const RelayResponse unknown = Error(404, "unknown session");

  // The command tables tell posted and fetched live channels apart before the remaining session
  // commands are matched.
  if (const auto channel = protocol::ChannelPostedBy(path.code)) {
    return PostAnswer(rooms_->Post(id, *channel, std::move(request.body)), *channel);
  }
  if (const auto channel = protocol::ChannelFetchedBy(path.code)) {
    return FetchAnswer(*channel, rooms_->Fetch(id, *channel));
  }

  switch (path.code) {
    case cmd::kPostSnapshot: {
      const auto outcome = rooms_->PostSnapshot(id, std::move(request.body));
      // Malformed answers 400 and Full answers 503. Every other refusal, such as an unknown
      // session or the wrong side, answers 404.
      if (outcome != PostOutcome::Stored) {
        return outcome == PostOutcome::Malformed ? Error(400, "empty snapshot")
               : outcome == PostOutcome::Full    ? Error(503, "snapshot too large")
                                                 : unknown;
      }
      return ok;
    }
    case cmd::kFetchSnapshot: {
      // The outer optional is empty for an unknown session. An empty inner one, meaning no
      // snapshot yet, answers an empty body.
      auto snapshot = rooms_->FetchSnapshot(id);
      if (!snapshot) return unknown;
      return Binary(snapshot->value_or(std::string()));
    }
    case cmd::kConferenceSetup:
      return SetUpConference(id, request.body);
    case cmd::kParticipantName: {
      const auto name = rooms_->PartnerName(id);
      // The name is kept as UTF-8 and travels in code page 1252.
      return name ? Text(qep::Utf8ToCp1252(*name)) : unknown;
    }
    case cmd::kLeave:
      return rooms_->Leave(id) ? ok : unknown;
    case cmd::kCloseRoom:
      return rooms_->Close(id) ? ok : unknown;
    case cmd::kAnnounceOwnScreen:
    case cmd::kAnnouncePresenterScreen: {
      const auto* w = Segment(path, 0);
      const auto* h = Segment(path, 1);
      const auto width = w ? ParseNumber(*w, 1, kMaxScreenSide) : std::nullopt;
      const auto height = h ? ParseNumber(*h, 1, kMaxScreenSide) : std::nullopt;
      // Both must parse as 1 to kMaxScreenSide. "0", "-5", a missing segment or trailing text all
      // answer 400.
      if (!width || !height) return Error(400, "screen width and height expected (1 to 65535)");
      const ScreenSize size{static_cast<int>(*width), static_cast<int>(*height)};
      return rooms_->AnnounceScreen(id, size) ? ok : unknown;
    }
    case cmd::kQueryPartnerScreen: {
      // Nested like the snapshot: no outer value for an unknown session, no inner value while the
      // other side has announced no screen.
      const auto screen = rooms_->OtherScreen(id);
      if (!screen) return unknown;
      if (!*screen) return Text(protocol::FormatPartnerScreenAnswer(std::nullopt));
      return Text(protocol::FormatPartnerScreenAnswer(
          protocol::ScreenSize{(*screen)->width, (*screen)->height}));
    }
    case cmd::kWaitPartnerScreen: {
      const auto screen = rooms_->OtherScreen(id);
      if (!screen) return unknown;
      if (!*screen) return Text(protocol::FormatWaitScreenAnswer(std::nullopt));
      return Text(protocol::FormatWaitScreenAnswer(
          protocol::ScreenSize{(*screen)->width, (*screen)->height}));
    }
    case cmd::kSwitchDirection:
      // NotLive answers the text "1", a refusal the console reads, not an error status.
      switch (rooms_->SwitchDirection(id)) {
        case SwitchOutcome::Granted:
          return ok;
        case SwitchOutcome::NotLive:
          return Text("1");
        case SwitchOutcome::UnknownSession:
          return unknown;
      }
      return unknown;
    case cmd::kPresenterState: {
      const auto* state = Segment(path, 0);
      if (!state || (*state != "0" && *state != "1")) {
        return Error(400, "remote-control state \"0\" or \"1\" expected");
      }
      // The character '0' or '1' itself is stored, not its number.
      return rooms_->SetRemoteControl(id, (*state)[0]) ? ok : unknown;
    }
    default:
      break;
  }
  return Text(protocol::kUnknownCommandText);
}

RelayResponse RelayService::OperatorList() {
  // Without an operator store the list is empty, but it is still enciphered and written with
  // WriteLenString like a full one.
  const std::string list = operators_ ? qep::Utf8ToCp1252(operators_->ListText()) : std::string();
  qep::MemoryStream stream;
  qep::WriteLenString(qep::EncryptToHex(list), stream);
  return Binary(stream.ToString());
}

RelayResponse RelayService::RequestRoom(const RelayPath& path, const std::string& remote) {
  const auto* operatorId = Segment(path, 0);
  const auto* colour = Segment(path, 1);
  const auto* direction = Segment(path, 2);
  const auto* conference = Segment(path, 3);
  // The operator id, colour and direction segments are required. The fourth, a conference id, is
  // optional and becomes "-1" when absent.
  if (!operatorId || !colour || !direction) {
    return Error(400, "room request: operator id, colour flag and direction flag expected");
  }
  if (*direction != "-1" && *direction != "0") {
    return Error(400, "room request: direction flag \"-1\" or \"0\" expected");
  }
  // Exactly the two forms a console writes; "00" or "-0" are nobody's flags.
  if (*colour != "0" && *colour != "-1") {
    return Error(400, "room request: colour flag \"0\" or \"-1\" expected");
  }
  // At most 32 bytes of operator id, and a conference id no longer than a session id.
  if (operatorId->size() > 32 || (conference && conference->size() > kMaxSessionIdLength)) {
    return Error(400, "room request: segment too long");
  }
  // The first segment carries the operator as hex of its code page 1252 bytes. Find then tries it
  // as a code, as a name and as name@code.
  const std::string operatorText = qep::Cp1252ToUtf8(qep::FromHex(path.first));
  relay::RoomRequest room;
  room.operatorId = *operatorId;
  room.colourFlag = *colour;
  room.consolePresents = *direction == "-1";
  room.conferenceId = conference ? *conference : "-1";
  room.remote = remote;
  const auto record = operators_ ? operators_->Find(operatorText) : std::nullopt;
  if (!record) {
    // Text that names no operator may still be a host key with a pending login. The operator is
    // called unknown only when that also fails.
    if (auto answer = RequestHostRoom(operatorText, room)) return std::move(*answer);
    LogWarning("room refused: unknown operator \"" + Printable(operatorText) + "\"");
    return Text(protocol::kUnknownOperatorText);
  }
  room.operatorName = record->name;
  const auto ticket = rooms_->CreateRoom(room);
  // No ticket means the registry refused the room; the answer is the server-full text.
  if (!ticket) return Text(protocol::kServerFullText);
  return Text(protocol::FormatRoomAnswer({ticket->sessionId, ticket->sessionNumber, false}));
}

namespace {
constexpr auto kJoinWindow = std::chrono::minutes(1);
}  // namespace

// Counts failures per address prefix in fixed one-minute windows that start at the first failure.
// With a limit of 30, the thirtieth wrong code in a window makes Allowed false until a minute
// after that first failure. An expired entry is allowed but stays until Failed renews it or
// MakeRoom drops it.
bool JoinGuard::Allowed(const std::string& remote, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(AddressPrefix(remote));
  if (it == entries_.end() || now - it->second.windowStart >= kJoinWindow) return true;
  return it->second.failures < maxFailures_;
}

// A failure after the window has expired opens a new window with this failure as its first, so
// failures from different minutes are not added together.
void JoinGuard::Failed(const std::string& remote, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string prefix = AddressPrefix(remote);
  auto it = entries_.find(prefix);
  if (it == entries_.end()) {
    // Room is needed only for a new prefix; an address already in the table is updated in place.
    if (entries_.size() >= maxAddresses_) MakeRoom(now);
    it = entries_.emplace(prefix, Entry{0, now, now}).first;
  }
  Entry& entry = it->second;
  if (now - entry.windowStart >= kJoinWindow) entry = {0, now, now};
  ++entry.failures;
  entry.lastFailure = now;
}

std::size_t JoinGuard::Entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

// Drops every expired window first. When the table is still full, it removes the entry whose last
// failure is oldest, so the new address can be counted.
void JoinGuard::MakeRoom(Clock::time_point now) {
  std::erase_if(entries_,
                [&](const auto& item) { return now - item.second.windowStart >= kJoinWindow; });
  if (entries_.size() < maxAddresses_) return;
  // Forgetting the stalest offender early costs it nothing it could not get from one more
  // address; refusing newcomers instead would lock out the right code.
  const auto oldest = std::min_element(
      entries_.begin(), entries_.end(),
      [](const auto& a, const auto& b) { return a.second.lastFailure < b.second.lastFailure; });
  entries_.erase(oldest);
}

RelayResponse RelayService::JoinRoom(const RelayPath& path, const std::string& remote) {
  // Partner joins carry a numeric join code; conference joins carry an access code as hex, judged
  // after decoding.
  const bool conference = path.code == cmd::kConferenceJoin;
  const auto* joinCode = Segment(path, 0);
  std::string accessCode;
  if (conference) {
    // The access code travels as hex of its code page 1252 bytes: at most 20 of them.
    if (joinCode && joinCode->size() <= 2 * protocol::kMaxAccessCodeLength) {
      // Over-long hex leaves accessCode empty, and IsAccessCode then judges that empty code.
      accessCode = qep::FromHex(*joinCode);
    }
    if (!protocol::IsAccessCode(accessCode)) {
      return Error(400, "access code of 1 to 20 characters expected as hex");
    }
  } else if (!joinCode || !protocol::IsJoinCode(*joinCode)) {
    return Error(400, "join code of up to six digits expected");
  }
  std::string name;
  // At most 200 hex characters, so at most 100 bytes of name. A missing name segment leaves the
  // name empty; an over-long one answers 400.
  if (const auto* hexName = Segment(path, 1); hexName && hexName->size() <= 200) {
    name = qep::Cp1252ToUtf8(qep::FromHex(*hexName));
  } else if (hexName) {
    return Error(400, "partner name too long");
  }
  const auto now = JoinGuard::Clock::now();
  // The guard is checked before the lookup, so a refused address learns nothing about codes. Only
  // an unknown code counts as a failure; a taken room or a full conference does not.
  if (!joinGuard_.Allowed(remote, now)) {
    LogWarning("join refused: too many wrong codes from " + Printable(remote));
    return Text(protocol::kTooManyJoinsText);
  }
  SideTicket ticket;
  const JoinOutcome outcome = conference ? rooms_->JoinConference(accessCode, name, &ticket)
                                         : rooms_->Join(*joinCode, name, &ticket);
  switch (outcome) {
    case JoinOutcome::UnknownCode:
      joinGuard_.Failed(remote, now);
      return Text(conference ? protocol::kUnknownAccessCodeText : protocol::kUnknownJoinCodeText);
    case JoinOutcome::Taken:
      return Text(conference ? protocol::kConferenceFullText : protocol::kRoomTakenText);
    case JoinOutcome::Joined:
      break;
  }
  return Text(
      protocol::FormatJoinAnswer({ticket.sessionId, ticket.sessionNumber, ticket.presents}));
}

// Command 56: the body is the enciphered 80-byte set-up record. Answer "0" when stored,
// "1" when another live conference holds the access code (the console ignores the
// answer; the log says why).
RelayResponse RelayService::SetUpConference(const std::string& sessionId, const std::string& body) {
  // The body must have exactly the set-up record's size before it is deciphered and parsed.
  if (body.size() != protocol::kConferenceSetupSize) {
    return Error(400, "conference set-up record of 80 bytes expected");
  }
  const std::unique_ptr<qep::MemoryStream> plain = qep::DecryptStreamCopy(qep::MemoryStream(body));
  const auto record = protocol::ParseConferenceSetupRecord(plain->ToString());
  if (!record) return Error(400, "malformed conference set-up record");
  // Allows 0 to 99 participants, the two digits the set-up dialog allows.
  if (record->Participants < 0 || record->Participants > kMaxConferenceParticipants) {
    return Error(400, "participant count of 0 to " + std::to_string(kMaxConferenceParticipants) +
                          " expected");
  }
  // Control characters cannot be typed into an access code; such a code joins nobody.
  const bool codeUsable = protocol::IsAccessCode(record->AccessCode);
  if (!codeUsable && !record->AccessCode.empty()) {
    LogWarning("conference set-up: unusable access code, the conference cannot be joined");
  }
  // An unusable code is stored as empty, so the conference is kept but no access code joins it.
  const ConferenceSetUp setUp{record->Name, record->Participants,
                              codeUsable ? record->AccessCode : std::string()};
  switch (rooms_->SetUpConference(sessionId, setUp)) {
    case ConferenceOutcome::Stored:
      return Text("0");
    case ConferenceOutcome::UnknownSession:
      return Error(404, "unknown session");
    case ConferenceOutcome::NotPresenting:
      return Error(409, "only the presenting console of a room sets up a conference");
    case ConferenceOutcome::CodeTaken:
      LogWarning("conference set-up refused: another conference holds the access code");
      return Text("1");
  }
  return Error(500, "unexpected outcome");
}

std::optional<RelayResponse> RelayService::AnnounceDirectPort(
    const RelayPath& path, const std::string& remote,
    const std::function<void(RelayResponse)>& done) {
  const auto* portText = Segment(path, 0);
  // -1 is what a console without a listener sends; it gets -1 back like every refusal.
  const auto port = portText ? ParseNumber(*portText, -1, 65535) : std::nullopt;
  if (!port) return Error(400, "direct port expected (-1 to 65535)");
  if (path.first.empty() || path.first.size() > kMaxSessionIdLength) {
    return Error(404, "unknown session");
  }
  const auto number = rooms_->SessionNumberOf(path.first);
  if (!number) return Error(404, "unknown session");
  // A port of 0 or -1, no direct-port service or no remote address answers at once with the
  // no-port form. Only a positive port is handed on.
  if (*port <= 0 || !directPorts_ || remote.empty())
    return Text(protocol::FormatDirectPortAnswer(std::nullopt));
  // The callback answers with the session number when the service reports pushing, and with the
  // no-port form otherwise. Returning no answer tells HandleAsync to wait for that callback.
  directPorts_->Announce(
      path.first, remote, static_cast<int>(*port), [done, number = *number](bool pushing) {
        done(Text(protocol::FormatDirectPortAnswer(pushing ? std::optional<std::int64_t>(number)
                                                           : std::nullopt)));
      });
  return std::nullopt;
}

// A PIN read or change. Hex of at most 302 characters decodes to at most 151 bytes, the longest
// text Find accepts.
RelayResponse RelayService::AnswerPin(const RelayPath& path, const std::string& remote) {
  // The operator's text as hex: a name or code of at most 151 bytes.
  if (path.first.empty() || path.first.size() > 2 * 151)
    return Error(400, "operator expected as hex text");
  const std::string operatorText = qep::Cp1252ToUtf8(qep::FromHex(path.first));
  const bool reading = path.code == cmd::kReadPin;
  // Only a change has a PIN segment. The check below requires at least two segments for a change,
  // so cipherPin is present whenever it is read.
  const std::string* cipherPin = reading ? nullptr : Segment(path, 0);
  // The new PIN and the suffix: a request without the PIN must not set the suffix as one.
  if (!reading &&
      (path.segments.size() < 2 || cipherPin->size() > 4 * protocol::kMaxPinLength + 16)) {
    return Error(400, "set PIN: the enciphered PIN (empty to remove it) and the suffix expected");
  }
  const auto record = operators_ ? operators_->Find(operatorText) : std::nullopt;
  // Counted by the operator found, so that its name and its code share one budget.
  const auto now = JoinGuard::Clock::now();
  // The budget key is the address prefix and the operator's name when found, so asking by code or
  // by name draws on one count. Text that matches no operator is counted under itself.
  const std::string key = AddressPrefix(remote) + " " + (record ? record->name : operatorText);
  if (!pinGuard_.Allowed(key, now)) {
    LogWarning("PIN request refused: too many from " + Printable(remote) + " for operator \"" +
               Printable(operatorText) + "\"");
    return Text(reading ? protocol::kPinReadRefused : protocol::kPinRefusedTooMany);
  }
  // Every allowed request is counted, whatever its result, so the limit bounds all PIN reads and
  // changes in a minute, not only failed ones.
  pinGuard_.Failed(key, now);
  if (reading) {
    // An unknown operator answers the same as an operator without a PIN.
    if (!record) return Text(protocol::kNoPin);
    const PinState state = operators_->ReadPin(record->name);
    if (!state.hasPin) return Text(protocol::kNoPin);
    if (state.unreadable) {
      LogWarning(
          "operator \"" + Printable(record->name) +
          "\" has a PIN that consoles cannot check; set it again with \"qepserver operator pin\"");
      return Text(protocol::kPinReadRefused);
    }
    return Text(qep::Utf8ToCp1252(state.pin));
  }
  // Checked after the request was counted, so a refused change still uses its budget.
  if (pinChangesAdminOnly_) {
    LogWarning("PIN change for \"" + Printable(operatorText) + "\" from " + Printable(remote) +
               " refused: PINs are changed by the administrator only");
    return Text(protocol::kPinRefusedAdminOnly);
  }
  if (!record) return Text(protocol::kPinRefusedUnknownOperator);
  // An empty deciphered PIN removes the PIN. Otherwise SetPin checks it, and a refusal answers the
  // invalid-PIN text.
  const std::string newPin = qep::Cp1252ToUtf8(qep::DecryptFromHex(*cipherPin));
  try {
    operators_->SetPin(record->name,
                       newPin.empty() ? std::nullopt : std::optional<std::string_view>(newPin));
  } catch (const OperatorError& refused) {
    LogWarning("PIN change for \"" + Printable(record->name) + "\" refused: " + refused.what());
    return Text(protocol::kPinRefusedInvalid);
  }
  LogInfo("PIN of operator \"" + Printable(record->name) + "\" " +
          (newPin.empty() ? "removed" : "changed") + " from " + Printable(remote));
  return Text(protocol::kPinStored);
}

RelayResponse RelayService::AnswerSessionProtocol(const RelayPath& path, const std::string& body) {
  const std::string& id = path.first;
  // Loading and saving both need a session the registry knows.
  if (id.empty() || id.size() > kMaxSessionIdLength || !rooms_->SessionNumberOf(id)) {
    return Error(404, "unknown session");
  }
  if (path.code == cmd::kLoadSessionProtocol) {
    // Loading does not fail: with no store or no saved text, empty text is enciphered and sent in
    // the same body form.
    const std::string text =
        protocols_ ? protocols_->Load(id).value_or(std::string()) : std::string();
    return Binary(protocol::BuildSessionProtocolBody(qep::EncryptToHex(qep::Utf8ToCp1252(text))));
  }
  // Saving without a store answers its own text, not an error status.
  if (!protocols_) return Text(protocol::kProtocolNotSetUp);
  const auto cipher = protocol::ParseSessionProtocolBody(body);
  if (!cipher) {
    return Error(
        400,
        "session protocol: a length and that many bytes of enciphered text expected (at most " +
            std::to_string(protocol::kMaxSessionProtocolCipher) + ")");
  }
  const std::string text = qep::DecryptFromHex(*cipher);
  // The text is bounded again once deciphered; text that is too long answers 413.
  if (text.size() > protocol::kMaxSessionProtocolText)
    return Error(413, "session protocol too long");
  try {
    protocols_->Save(id, qep::Cp1252ToUtf8(text));
  } catch (const DatabaseError& failure) {
    LogError(std::string("session protocol not saved: ") + failure.what());
    return Text(protocol::kProtocolNotSaved);
  }
  return Text(protocol::kProtocolSaved);
}

// --- remote access ------------------------------------------------------------------------

namespace {
// A host key of two parts of at most 64 bytes, as hex; an enciphered password of at most
// 128 bytes (8 hex characters per 4 bytes and a block of slack).
constexpr std::size_t kMaxHexHostKey = 2 * (2 * protocol::kMaxHostPartLength + 1);
constexpr std::size_t kMaxCipherPassword = 4 * protocol::kMaxHostPasswordLength + 64;
}  // namespace

RelayResponse RelayService::HostList() {
  std::string text;
  // The list is empty unless both the host store and the host sessions exist. It is not enciphered
  // here, unlike the operator list.
  if (hostStore_ && hosts_) text = qep::Utf8ToCp1252(protocol::FormatHostList(hosts_->Lines(hostStore_->List())));
  qep::MemoryStream stream;
  qep::WriteLenString(text, stream);
  return Binary(stream.ToString());
}

std::optional<std::pair<std::string, std::string>> RelayService::HostOfHex(const std::string& hex) const {
  // The hex is bounded by kMaxHexHostKey before decoding. SplitHostKey decides whether the decoded
  // key has its two parts, and each part is converted to UTF-8 separately.
  if (hex.empty() || hex.size() > kMaxHexHostKey) return std::nullopt;
  const auto parts = protocol::SplitHostKey(qep::FromHex(hex));
  if (!parts) return std::nullopt;
  return std::make_pair(qep::Cp1252ToUtf8(parts->first), qep::Cp1252ToUtf8(parts->second));
}

// Two budgets must both allow the attempt: one for this address and host together, and one for the
// address alone, so guesses spread over many hosts still reach a limit. tooMany is set before any
// password is read, so callers can tell a refused attempt from a wrong password.
bool RelayService::CheckHostPassword(const std::pair<std::string, std::string>& host,
                                     const std::string& cipherPassword, const std::string& remote,
                                     const char* what, bool* tooMany) {
  const std::string key = protocol::HostKey(host.first, host.second);
  const std::string guardKey = AddressPrefix(remote) + " " + key;
  const auto now = JoinGuard::Clock::now();
  *tooMany = !loginGuard_.Allowed(guardKey, now) || !loginAddressGuard_.Allowed(remote, now);
  if (*tooMany) {
    LogWarning(std::string(what) + " for host \"" + Printable(key) + "\" from " + Printable(remote) +
               " refused: too many wrong passwords");
    return false;
  }
  const std::string password = qep::Cp1252ToUtf8(qep::DecryptFromHex(cipherPassword));
  // The UTF-8 password is bounded at twice the code page limit. An empty password, a missing store
  // and a failed check each count one failure in both budgets; a success resets neither.
  if (hostStore_ && !password.empty() && password.size() <= 2 * protocol::kMaxHostPasswordLength &&
      hostStore_->CheckPassword(host.first, host.second, password)) {
    return true;
  }
  loginGuard_.Failed(guardKey, now);
  loginAddressGuard_.Failed(remote, now);
  LogWarning(std::string(what) + " for host \"" + Printable(key) + "\" from " + Printable(remote) +
             " failed: unknown host or wrong password");
  return false;
}

RelayResponse RelayService::HostLogin(const RelayPath& path, const std::string& remote) {
  const auto* hexKey = Segment(path, 1);
  const auto* cipher = Segment(path, 2);
  if (!hexKey || !cipher || cipher->size() > kMaxCipherPassword)
    return Error(400, "remote login: \"0\", the hex host key and the enciphered password expected");
  const auto host = HostOfHex(*hexKey);
  if (!host) return Error(400, "remote login: the host key is not segment\\host");
  bool tooMany = false;
  if (!CheckHostPassword(*host, *cipher, remote, "login", &tooMany))
    return Text(tooMany ? protocol::kLoginTooMany : protocol::kLoginWrong);
  const std::string key = protocol::HostKey(host->first, host->second);
  // The login is recorded under the address prefix and the host key, where RequestHostRoom later
  // looks for it with TakeLogin.
  if (hosts_) hosts_->RecordLogin(AddressPrefix(remote), key);
  LogInfo("login for host \"" + Printable(key) + "\" from " + Printable(remote));
  return Text(protocol::LoginProof(qep::Utf8ToCp1252(key)));
}

RelayResponse RelayService::AgentRegister(const RelayPath& path, const std::string& remote) {
  const auto* hexKey = Segment(path, 0);
  const auto* cipher = Segment(path, 1);
  if (!hexKey || !cipher || cipher->size() > kMaxCipherPassword)
    return Error(400, "agent registration: the hex host key and the enciphered password expected");
  const auto host = HostOfHex(*hexKey);
  if (!host) return Error(400, "agent registration: the host key is not segment\\host");
  bool tooMany = false;
  // Without host sessions, registration is refused while tooMany is still false, so the plain
  // refusal text is sent.
  if (!hosts_ || !CheckHostPassword(*host, *cipher, remote, "agent registration", &tooMany))
    return Text(tooMany ? protocol::kAgentTooMany : protocol::kAgentRefused);
  const std::string key = protocol::HostKey(host->first, host->second);
  // The agent sends the token returned here as the first segment of its later calls, which
  // AgentCall passes to hosts_->Call.
  const std::string token = hosts_->Register(key);
  LogInfo("host agent of \"" + Printable(key) + "\" registered from " + Printable(remote));
  return Text(protocol::FormatAgentRegistered(token));
}

RelayResponse RelayService::AgentCall(const RelayPath& path) {
  const auto* state = Segment(path, 0);
  if (!state || (*state != protocol::kHostReady && *state != protocol::kHostInSession))
    return Error(400, "agent call: state \"0\" or \"2\" expected");
  // An empty or over-long token, or no host sessions, answers as an unknown token, not as an
  // error.
  if (!hosts_ || path.first.empty() || path.first.size() > kMaxSessionIdLength)
    return Text(protocol::kAgentUnknownToken);
  const auto call = hosts_->Call(path.first, *state == protocol::kHostInSession);
  if (!call.knownToken) return Text(protocol::kAgentUnknownToken);
  if (!call.roomToTake) return Text(protocol::kAgentNothing);
  SideTicket ticket;
  const bool joined =
      rooms_->JoinByServer(*call.roomToTake, call.key.substr(call.key.find('\\') + 1), &ticket) == JoinOutcome::Joined;
  // The host sessions are told the outcome whether or not the join succeeded.
  hosts_->RoomTaken(call.key, joined);
  if (!joined) {
    LogWarning("the room for host \"" + Printable(call.key) + "\" was gone before its agent took it");
    return Text(protocol::kAgentNothing);
  }
  return Text(protocol::FormatAgentRoom({ticket.sessionId, ticket.sessionNumber, ticket.presents}));
}

std::optional<RelayResponse> RelayService::RequestHostRoom(const std::string& text, const RoomRequest& request) {
  // Handled only when the text splits as a host key and both host services exist. Returning no
  // answer lets RequestRoom send the unknown-operator text.
  const auto host = protocol::SplitHostKey(qep::Utf8ToCp1252(text));
  if (!host || !hostStore_ || !hosts_) return std::nullopt;
  const std::string key = text;
  const auto parts = text.find('\\');
  if (!hostStore_->Exists(text.substr(0, parts), text.substr(parts + 1))) return std::nullopt;
  // The login's answer is computable by anyone who knows the key; the grant is tied to the
  // login the server itself saw from this address.
  if (!hosts_->TakeLogin(AddressPrefix(request.remote), key)) {
    LogWarning("room for host \"" + Printable(key) + "\" refused: no login from " + Printable(request.remote));
    return Text(qep::Utf8ToCp1252(protocol::kHostNoLoginText));
  }
  // The reservation is made only after the login is taken. If CreateRoom then fails, Release hands
  // the reservation back; on success the room's id is attached to the host.
  if (!hosts_->Reserve(key)) {
    LogWarning("room for host \"" + Printable(key) + "\" refused: the host is not ready");
    return Text(qep::Utf8ToCp1252(protocol::kHostNotReadyText));
  }
  // A copy of the console's request with the host key as operator name, the console viewing and
  // the partner joined by the server.
  relay::RoomRequest room = request;
  room.operatorName = key;
  room.consolePresents = false;  // the console views the host
  room.partnerByServer = true;
  const auto ticket = rooms_->CreateRoom(room);
  if (!ticket) {
    hosts_->Release(key);
    return Text(protocol::kServerFullText);
  }
  hosts_->AttachRoom(key, ticket->sessionId);
  return Text(protocol::FormatRoomAnswer({ticket->sessionId, ticket->sessionNumber, false}));
}

RelayResponse RelayService::AnswerStatus(const RelayPath& path) {
  // An over-long id skips the lookup. Such an id and an unknown one both get the foreign status, a
  // 200 answer showing the other side as gone, not a 404.
  const auto view =
      path.first.size() <= kMaxSessionIdLength ? rooms_->Status(path.first) : std::nullopt;
  return Text(view ? FormatStatus(*view) : ForeignStatus());
}

}  // namespace qep::relay
