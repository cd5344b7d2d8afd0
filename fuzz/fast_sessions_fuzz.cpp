// The fast port's session handling, a whole connection at a time: header lines, attach
// records (right, wrong, repeated), records for the attached side and for others, fetches
// and posts on every channel, cut off anywhere, through a socket pair the server serves
// as an accepted connection. Whatever comes back must be answers to fetch records.
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "net/fast_server.h"
#include "protocol/fast_framing.h"
#include "socket_pair.h"

namespace {

constexpr std::size_t kMaxPayload = 64 << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qep::relay::FastServer;
  static qep::fuzz::ServedRelay<FastServer> served([](qep::fuzz::RelayWorld& world) {
    auto options = qep::fuzz::LoopbackOptions<qep::relay::FastServerOptions>();
    options.maxPayloadBytes = kMaxPayload;
    options.maxInFlightBytes = 128 << 10;
    return std::make_unique<FastServer>(world.rooms, options);
  });
  const auto exchange = served.Connect(data, size);
  // The answers must be those of the input's fetch records, in order and whole (the server
  // may stop early at a record it refuses, never in the middle of an answer).
  qep::protocol::FastRecordParser parser(kMaxPayload);
  std::vector<qep::protocol::Channel> fetches;
  for (std::string_view rest = exchange.sent; !rest.empty();) {
    const auto result = parser.Feed(rest);
    rest.remove_prefix(result.consumed);
    if (result.status != qep::protocol::FastRecordParser::Status::Record) break;
    const auto record = parser.Take();
    if (!record.post) fetches.push_back(record.channel);
  }
  qep::fuzz::Reader reader(exchange.answer);
  for (const auto channel : fetches) {
    if (reader.Done()) break;
    try {
      (void)qep::protocol::ReadFastAnswer(channel, reader.Fn(), kMaxPayload);
    } catch (const std::exception&) {
      std::abort();  // an answer out of step or cut short
    }
  }
  if (!reader.Done()) std::abort();  // bytes nobody asked for
  return 0;
}
