/*
 * Encodes fast-port records and decodes them piece by piece. A header line holds a two-digit code
 * followed directly by the decimal session number; posts and the attach record then add a 32-bit
 * big-endian length and that many payload bytes. FastRecordParser is a state machine fed chunks of
 * any size: after a Record result the caller must call Take before anything more is parsed, and a
 * failure persists for every later call. Fetch answers carry a length and payload, with a waiting
 * count before them on the Keys channel only.
 */
#include "protocol/fast_framing.h"

#include <algorithm>

#include "support/byte_order.h"

namespace qep::protocol {

// The attach code 10 is in no channel row and gives nothing here, so ParseLine tests for it
// separately.
std::optional<FastCodeInfo> FastCodeOf(int code) {
  for (Channel channel :
       {Channel::Pointer, Channel::Clicks, Channel::Keys, Channel::ScreenParts, Channel::Cursor}) {
    const ChannelCodes& codes = CodesOf(channel);
    if (codes.fastPost == code) return FastCodeInfo{channel, true};
    if (codes.fastFetch == code) return FastCodeInfo{channel, false};
  }
  return std::nullopt;
}

// The two parts are joined without a separator, which works because every fast code has two
// digits; code 21 with session 7 gives "217".
std::string BuildFastHeader(int code, std::int64_t sessionNumber) {
  return std::to_string(code) + std::to_string(sessionNumber);
}

std::string BuildFastFetch(Channel channel, std::int64_t sessionNumber) {
  return BuildFastHeader(CodesOf(channel).fastFetch, sessionNumber) + "\r\n";
}

// Screen parts with session 5 and payload "abc" give "245\r\n", the bytes 00 00 00 03, then "abc".
std::string BuildFastPost(Channel channel, std::int64_t sessionNumber, std::string_view payload) {
  std::string out = BuildFastHeader(CodesOf(channel).fastPost, sessionNumber);
  out.reserve(out.size() + 6 + payload.size());
  out += "\r\n";
  out += Be32(static_cast<std::int32_t>(payload.size()));
  out += payload;
  return out;
}

// Attach uses the post layout with code 10 and the session identifier as its payload, so the
// parser reads a length for it and holds it to kMaxAttachPayload.
std::string BuildFastAttach(std::int64_t sessionNumber, std::string_view sessionId) {
  std::string out = BuildFastHeader(fast::kAttach, sessionNumber);
  out += "\r\n";
  out += Be32(static_cast<std::int32_t>(sessionId.size()));
  out += sessionId;
  return out;
}

const char* FastFrameErrorText(FastFrameError error) {
  switch (error) {
    case FastFrameError::None:
      return "no error";
    case FastFrameError::HeaderTooLong:
      return "header line too long";
    case FastFrameError::MalformedHeader:
      return "malformed header line";
    case FastFrameError::UnknownCode:
      return "unknown fast code";
    case FastFrameError::NegativeLength:
      return "negative length";
    case FastFrameError::LengthTooLarge:
      return "length above the limit";
  }
  return "?";
}

// The partial line and record are cleared so nothing half-parsed is handed out; the Failed state
// then makes every later Feed return Error.
FastRecordParser::Result FastRecordParser::Fail(FastFrameError error, std::size_t consumed) {
  state_ = State::Failed;
  line_.clear();
  record_ = {};
  return {Status::Error, consumed, error};
}

// After one trailing '\r' is dropped, 3 to 12 digits remain: two for the code and one to ten for
// the number, which fits 64 bits. "2112345" gives code 21 and session 12345, a pointer fetch. An
// attach record is marked post so that Feed goes on to read its length.
FastFrameError FastRecordParser::ParseLine() {
  std::string_view text = line_;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // Two digits of code, then one to ten digits of session number.
  if (text.size() < 3 || text.size() > 12) return FastFrameError::MalformedHeader;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return FastFrameError::MalformedHeader;
  }
  const int code = (text[0] - '0') * 10 + (text[1] - '0');
  const auto info = FastCodeOf(code);
  if (!info && code != fast::kAttach) return FastFrameError::UnknownCode;
  std::int64_t number = 0;
  for (char c : text.substr(2)) number = number * 10 + (c - '0');
  record_ = {};
  record_.code = code;
  record_.attach = !info;
  record_.channel = info ? info->channel : Channel::Pointer;
  record_.post = info ? info->post : true;
  record_.sessionNumber = number;
  return FastFrameError::None;
}

// The result tells how many input bytes were used, and the caller keeps the rest for the next
// call. The bytes of an unended header line go into line_ and all count as used.
FastRecordParser::Result FastRecordParser::Feed(std::string_view input) {
  std::size_t used = 0;
  for (;;) {
    switch (state_) {
      case State::Failed:
        return {Status::Error, used, FastFrameError::None};
      case State::Done:
        // The caller has not taken the record yet; nothing more is read.
        return {Status::Record, used, FastFrameError::None};
      case State::Line: {
        const std::string_view rest = input.substr(used);
        const auto end = rest.find('\n');
        const std::size_t take = end == std::string_view::npos ? rest.size() : end;
        // The +1 counts the newline. The check runs before appending, so line_ never grows past
        // kMaxHeaderLine.
        if (line_.size() + take + 1 > fast::kMaxHeaderLine) {
          return Fail(FastFrameError::HeaderTooLong, used);
        }
        line_.append(rest.substr(0, take));
        if (end == std::string_view::npos) return {Status::NeedMore, input.size(), {}};
        used += take + 1;
        const FastFrameError error = ParseLine();
        line_.clear();
        if (error != FastFrameError::None) return Fail(error, used);
        // A fetch has no body, so the record is complete at its newline.
        if (!record_.post) {
          state_ = State::Done;
          return {Status::Record, used, {}};
        }
        state_ = State::Length;
        lengthHave_ = 0;
        break;
      }
      case State::Length: {
        // The four length bytes may be split across calls; lengthHave_ counts how many
        // lengthBytes_ holds so far.
        const std::size_t take = std::min<std::size_t>(4 - lengthHave_, input.size() - used);
        std::copy_n(input.data() + used, take, lengthBytes_ + lengthHave_);
        lengthHave_ += take;
        used += take;
        if (lengthHave_ < 4) return {Status::NeedMore, used, {}};
        const std::int32_t length = be::GetSigned32(reinterpret_cast<const std::uint8_t*>(lengthBytes_));
        if (length < 0) return Fail(FastFrameError::NegativeLength, used);
        // An attach record is held to the smaller of the two limits.
        const std::size_t limit = record_.attach ? std::min(maxPayload_, fast::kMaxAttachPayload) : maxPayload_;
        if (static_cast<std::size_t>(length) > limit) {
          return Fail(FastFrameError::LengthTooLarge, used);
        }
        length_ = static_cast<std::size_t>(length);
        state_ = State::Payload;
        break;
      }
      case State::Payload: {
        const std::size_t take = std::min(length_ - record_.payload.size(), input.size() - used);
        // Grows with what arrives; a record announced large and never sent costs nothing.
        record_.payload.append(input.data() + used, take);
        used += take;
        // A length of 0 completes here at once with an empty payload.
        if (record_.payload.size() < length_) return {Status::NeedMore, used, {}};
        state_ = State::Done;
        return {Status::Record, used, {}};
      }
    }
  }
}

// This moves the record out and sets the parser back to reading a header. In the Failed state it
// returns an empty record, and the parser stays failed.
FastRecord FastRecordParser::Take() {
  FastRecord out = std::move(record_);
  record_ = {};
  length_ = 0;
  if (state_ == State::Done) state_ = State::Line;
  return out;
}

// Without an item the answer is a zero length, plus a zero waiting count for Keys, which the
// reader takes as an empty payload.
std::string BuildFastAnswer(Channel channel, const std::optional<FetchedItem>& item) {
  std::string out;
  const std::size_t size = item ? item->payload.size() : 0;
  out.reserve(8 + size);
  if (channel == Channel::Keys) out += Be32(item ? item->waitingAfter : 0);
  out += Be32(static_cast<std::int32_t>(size));
  if (item) out += item->payload;
  return out;
}

// The channel must match the one the answer was built for, since only Keys carries the leading
// count.
FastAnswer ReadFastAnswer(Channel channel, const ReadExactFn& read, std::size_t maxPayload) {
  FastAnswer answer;
  if (channel == Channel::Keys) answer.waitingAfter = ReadBe32(read);
  answer.payload = ReadBe32Payload(read, maxPayload, ChannelName(channel));
  return answer;
}

}  // namespace qep::protocol
