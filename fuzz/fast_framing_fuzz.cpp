// The fast port's framing: records cut at the points the input chooses must give the same
// records or the same error as the whole input, and the client's reading of answers must
// refuse what does not fit.
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "protocol/fast_framing.h"

namespace {

using namespace qep::protocol;

struct Outcome {
  std::vector<FastRecord> records;
  bool failed = false;
  FastFrameError error = FastFrameError::None;
};

Outcome Feed(const std::string& bytes, std::size_t step) {
  Outcome out;
  FastRecordParser parser(4096);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    std::string_view piece = rest.substr(0, step);
    rest.remove_prefix(piece.size());
    while (!piece.empty()) {
      const auto result = parser.Feed(piece);
      if (result.consumed > piece.size()) std::abort();
      piece.remove_prefix(result.consumed);
      if (result.status == FastRecordParser::Status::Error) {
        out.failed = true;
        out.error = result.error;
        return out;
      }
      if (result.status == FastRecordParser::Status::Record) {
        out.records.push_back(parser.Take());
        if (out.records.back().payload.size() > 4096) std::abort();
      } else if (result.consumed == 0) {
        break;
      }
    }
  }
  return out;
}

bool Same(const Outcome& a, const Outcome& b) {
  if (a.failed != b.failed || a.error != b.error || a.records.size() != b.records.size()) return false;
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    const auto& x = a.records[i];
    const auto& y = b.records[i];
    if (x.code != y.code || x.attach != y.attach || x.post != y.post || x.sessionNumber != y.sessionNumber ||
        x.payload != y.payload) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qep::fuzz::Input input(data, size);
  const std::size_t step = 1 + input.Byte() % 17;
  const int channel = input.Byte() % 5;
  const std::string bytes = input.Rest();
  if (!Same(Feed(bytes, bytes.size() + 1), Feed(bytes, step))) std::abort();
  qep::fuzz::Reader reader(bytes);
  try {
    const auto answer = ReadFastAnswer(static_cast<Channel>(channel), reader.Fn(), 4096);
    if (answer.payload.size() > 4096) std::abort();
  } catch (const std::exception&) {
    // Refused: what a client does with an answer out of step.
  }
  return 0;
}
