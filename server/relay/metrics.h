// The relay server's figures for monitoring. The front ends count on their hot paths
// (requests by command and result with their latency, refused input, fast records, direct
// pushes) through relaxed atomics: no lock, no allocation, nothing that orders memory. The
// figures that are states (rooms, live sessions, stored bytes, open connections) are read
// when the figures are shown and handed in as `MetricsGauges`. `Render` writes everything
// in the Prometheus text format (version 0.0.4) that the admin port serves at /metrics.
// One `Metrics` per process (`ServerMetrics()`), so the front ends need no plumbing.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qep::relay {

// Why input from the network was refused.
enum class RejectedInput {
  HttpRequest,  // malformed, too large, without a length, or too much at once
  RequestBody,  // a body for a command or session that takes none
  FastRecord,   // a fast record that was malformed or not allowed
  Connection,   // refused at accept: too many connections open
  Count
};

struct MetricsGauges {
  std::size_t rooms = 0;
  std::size_t liveSessions = 0;
  std::size_t mailboxBytes = 0;
  std::size_t httpConnections = 0;
  std::size_t fastConnections = 0;
  std::size_t directConnections = 0;
  std::size_t operators = 0;
};

class Metrics {
 public:
  // Command codes below this are counted one by one; others (and unparsable paths) as
  // "other", so a caller cannot make the table grow.
  static constexpr int kCommandSlots = 128;
  // The HTTP status codes the relay answers with; any other is counted as "other".
  static constexpr std::array<int, 9> kStatuses = {200, 400, 404, 409, 411, 413, 431, 500, 503};
  // Upper bounds of the latency buckets in seconds; one more bucket takes the rest.
  static constexpr std::array<double, 12> kLatencyBounds = {
      0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.5};

  // `command` < 0 when the path named none.
  void CountRequest(int command, int status, std::chrono::nanoseconds latency);
  void CountRejected(RejectedInput what);
  void CountFastRecord();
  void CountDirectPush();

  std::uint64_t Requests(int command, int status) const;
  std::uint64_t Rejected(RejectedInput what) const;
  std::uint64_t FastRecords() const;
  std::uint64_t DirectPushes() const;

  std::string Render(const MetricsGauges& gauges) const;

 private:
  static constexpr std::size_t kStatusSlots = kStatuses.size() + 1;
  static constexpr std::size_t kBuckets = kLatencyBounds.size() + 1;
  static std::size_t CommandSlot(int command);
  static std::size_t StatusSlot(int status);

  std::array<std::array<std::atomic<std::uint64_t>, kStatusSlots>, kCommandSlots + 1> requests_{};
  std::array<std::atomic<std::uint64_t>, kBuckets> latency_{};
  std::atomic<std::uint64_t> latencySumNanos_{0};
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(RejectedInput::Count)>
      rejected_{};
  std::atomic<std::uint64_t> fastRecords_{0};
  std::atomic<std::uint64_t> directPushes_{0};
};

Metrics& ServerMetrics();

}  // namespace qep::relay
