// The framed records of the fast port, without sockets, for both ends. A record starts with a header
// line: the two-digit fast code directly followed by the decimal session number, ended by
// CR LF (a bare LF is taken too). Records sent to the server carry a 32-bit big-endian
// length and that many payload bytes after the line; fetch records end with the line and
// are answered with the fields `BuildFastAnswer` writes.
//
// `FastRecordParser` is incremental: it takes whatever bytes have arrived, says "need
// more" while a record is incomplete, and reports a typed error for a header that is not
// one of ours, a negative length, or a length above the limit it was given. The payload
// grows with the bytes that have actually arrived, so a peer cannot make it reserve memory
// by announcing a large length and sending nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/commands.h"
#include "protocol/record_reader.h"

namespace qep::protocol {

// The fast codes (the channels' and the attach record's) are in commands.h.
namespace fast {
// Longest header line we accept, line end included: two code digits, at most ten digits
// of session number, CR LF; a few bytes of slack for nothing.
inline constexpr std::size_t kMaxHeaderLine = 16;
// The longest identifier an attach record may carry (ours are 32 hex digits; a little
// room for a longer form, far below any channel's payload).
inline constexpr std::size_t kMaxAttachPayload = 64;
}  // namespace fast

struct FastCodeInfo {
  Channel channel;
  bool post;  // the record carries a length and a payload
};

// Nothing for a code that is not in the channel table.
std::optional<FastCodeInfo> FastCodeOf(int code);

// "257" for code 25 and session number 7 (no line end).
std::string BuildFastHeader(int code, std::int64_t sessionNumber);

// What a client sends: a fetch is the header line alone; a post is the header line, the
// payload's length and the payload, in one piece so that it goes out in one write.
std::string BuildFastFetch(Channel channel, std::int64_t sessionNumber);
std::string BuildFastPost(Channel channel, std::int64_t sessionNumber, std::string_view payload);
// The first record of every connection: "10<number>" CR LF, the identifier's length and
// the identifier. Not answered; a server that does not accept it closes the connection.
std::string BuildFastAttach(std::int64_t sessionNumber, std::string_view sessionId);

struct FastRecord {
  int code = 0;
  Channel channel = Channel::Pointer;
  bool post = false;
  bool attach = false;  // the attach record (post is set too; channel means nothing)
  std::int64_t sessionNumber = 0;
  std::string payload;  // records sent to the server only; the identifier of an attach
};

enum class FastFrameError {
  None,
  HeaderTooLong,    // no line end within kMaxHeaderLine bytes
  MalformedHeader,  // not two digits of code and one to ten digits of number
  UnknownCode,      // digits, but not a fast code
  NegativeLength,
  LengthTooLarge,  // above the parser's payload limit (kMaxAttachPayload for an attach)
};

const char* FastFrameErrorText(FastFrameError error);

class FastRecordParser {
 public:
  enum class Status { NeedMore, Record, Error };
  struct Result {
    Status status = Status::NeedMore;
    std::size_t consumed = 0;  // bytes of the input taken, also on NeedMore
    FastFrameError error = FastFrameError::None;
  };

  explicit FastRecordParser(std::size_t maxPayload) : maxPayload_(maxPayload) {}

  // Takes bytes from the front of `input` up to the end of one record. On Record the
  // record is ready in `Take`; bytes after it are left for the next call. After Error the
  // parser stays in error and the connection is to be closed.
  Result Feed(std::string_view input);
  FastRecord Take();

  // A record has begun and is not complete (the connection's read timeout applies then;
  // between records the idle timeout does).
  bool InRecord() const { return state_ != State::Line || !line_.empty(); }
  // Payload bytes announced by the record being read (0 outside a payload).
  std::size_t AnnouncedLength() const { return state_ == State::Payload ? length_ : 0; }
  // Payload bytes of that record that have arrived so far.
  std::size_t ReceivedLength() const { return state_ == State::Payload ? record_.payload.size() : 0; }

 private:
  enum class State { Line, Length, Payload, Done, Failed };
  Result Fail(FastFrameError error, std::size_t consumed);
  FastFrameError ParseLine();

  std::size_t maxPayload_;
  State state_ = State::Line;
  std::string line_;
  char lengthBytes_[4] = {};
  std::size_t lengthHave_ = 0;
  std::size_t length_ = 0;
  FastRecord record_;
};

// An item a fetch takes from a mailbox.
struct FetchedItem {
  std::string payload;
  // Items of the same channel still waiting after this one (keys use it).
  std::int32_t waitingAfter = 0;
};

// The answer to a fetch record. Screen parts, pointer, clicks and cursor: length and
// payload, length 0 when nothing waits. Keys: the number of batches still waiting after
// this one, then length and payload (0 and 0 when nothing waits).
std::string BuildFastAnswer(Channel channel, const std::optional<FetchedItem>& item);

// The client's reading of that answer. Raises FormatError for a negative length or one
// above `maxPayload` (the connection is then to be closed).
struct FastAnswer {
  std::int32_t waitingAfter = 0;  // keys only
  std::string payload;            // empty: nothing waited
};
FastAnswer ReadFastAnswer(Channel channel, const ReadExactFn& read, std::size_t maxPayload);

}  // namespace qep::protocol
