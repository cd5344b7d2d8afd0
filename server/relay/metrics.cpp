/*
 * Counts relay requests, rejected inputs, fast-port records and direct pushes in fixed arrays of
 * atomics. It renders them, with gauges the caller supplies, in the Prometheus text format.
 * Counting only adds with relaxed order, since each counter is read on its own. Render reads each
 * counter once while counting goes on. ServerMetrics gives the one process-wide instance.
 */
#include "relay/metrics.h"

#include <algorithm>
#include <cstdio>

namespace qep::relay {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// One name per RejectedInput value, in the enumeration's order. The static_assert stops the build
// if a kind is added without a name.
constexpr const char* kRejectedNames[] = {"http_request", "request_body", "fast_record",
                                          "connection"};
static_assert(std::size(kRejectedNames) == static_cast<std::size_t>(RejectedInput::Count));

// Each series begins with its # HELP and # TYPE lines, as the text format requires.
void Header(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// A series without labels: its header and its one line.
void Single(std::string& out, const char* name, const char* type, const char* help,
            std::uint64_t value) {
  Header(out, name, type, help);
  out += name;
  out += ' ';
  out += std::to_string(value);
  out += '\n';
}

std::string Seconds(double value) {
  char text[32];
  // %.9g keeps up to nine significant digits and drops trailing zeros, so 0.005 prints as "0.005".
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

std::size_t Metrics::CommandSlot(int command) {
  // Codes from 0 to kCommandSlots - 1 keep their own slot. A negative or larger code shares the
  // extra slot kCommandSlots, rendered as "other".
  return command >= 0 && command < kCommandSlots ? static_cast<std::size_t>(command)
                                                 : static_cast<std::size_t>(kCommandSlots);
}

std::size_t Metrics::StatusSlot(int status) {
  const auto it = std::find(kStatuses.begin(), kStatuses.end(), status);
  return static_cast<std::size_t>(it - kStatuses.begin());  // the end is "other"
}

void Metrics::CountRequest(int command, int status, std::chrono::nanoseconds latency) {
  requests_[CommandSlot(command)][StatusSlot(status)].fetch_add(1, kRelaxed);
  const double seconds = std::chrono::duration<double>(latency).count();
  // lower_bound finds the first bound not below the latency, so a latency equal to a bound counts
  // in that bucket. A latency above every bound lands past the last bound, in the +Inf bucket.
  const auto bound = std::lower_bound(kLatencyBounds.begin(), kLatencyBounds.end(), seconds);
  latency_[static_cast<std::size_t>(bound - kLatencyBounds.begin())].fetch_add(1, kRelaxed);
  // A negative duration adds zero to the sum instead of wrapping to a huge unsigned value.
  latencySumNanos_.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(0, latency.count())),
                             kRelaxed);
}

void Metrics::CountRejected(RejectedInput what) {
  rejected_[static_cast<std::size_t>(what)].fetch_add(1, kRelaxed);
}

void Metrics::CountFastRecord() { fastRecords_.fetch_add(1, kRelaxed); }
void Metrics::CountDirectPush() { directPushes_.fetch_add(1, kRelaxed); }

std::uint64_t Metrics::Requests(int command, int status) const {
  return requests_[CommandSlot(command)][StatusSlot(status)].load(kRelaxed);
}
std::uint64_t Metrics::Rejected(RejectedInput what) const {
  return rejected_[static_cast<std::size_t>(what)].load(kRelaxed);
}
std::uint64_t Metrics::FastRecords() const { return fastRecords_.load(kRelaxed); }
std::uint64_t Metrics::DirectPushes() const { return directPushes_.load(kRelaxed); }

std::string Metrics::Render(const MetricsGauges& gauges) const {
  std::string out;
  out.reserve(8192);
  Single(out, "qep_rooms", "gauge", "Session rooms held now.", gauges.rooms);
  Single(out, "qep_live_sessions", "gauge",
         "Rooms whose partner has joined and neither side has left.", gauges.liveSessions);
  Single(out, "qep_mailbox_bytes", "gauge", "Bytes all mailboxes and snapshots hold together.",
         gauges.mailboxBytes);
  Single(out, "qep_operators", "gauge", "Operators in the database.", gauges.operators);
  Header(out, "qep_open_connections", "gauge", "Connections open now, by port.");
  out += "qep_open_connections{port=\"http\"} " + std::to_string(gauges.httpConnections) + '\n';
  out += "qep_open_connections{port=\"fast\"} " + std::to_string(gauges.fastConnections) + '\n';
  out += "qep_open_connections{port=\"direct\"} " + std::to_string(gauges.directConnections) + '\n';

  Header(out, "qep_requests_total", "counter",
         "Relay requests answered, by command code and HTTP status.");
  for (std::size_t c = 0; c < requests_.size(); ++c) {
    for (std::size_t s = 0; s < kStatusSlots; ++s) {
      const std::uint64_t n = requests_[c][s].load(kRelaxed);
      if (n == 0) continue;  // a table of 1200 zeros says nothing
      out += "qep_requests_total{command=\"";
      out += c < static_cast<std::size_t>(kCommandSlots) ? std::to_string(c) : "other";
      out += "\",result=\"";
      out += s < kStatuses.size() ? std::to_string(kStatuses[s]) : "other";
      out += "\"} " + std::to_string(n) + '\n';
    }
  }

  Header(out, "qep_request_duration_seconds", "histogram",
         "Time from a request's last byte to its answer.");
  std::uint64_t cumulative = 0;
  for (std::size_t b = 0; b < kBuckets; ++b) {
    // Buckets are cumulative: each line carries every request at or below its bound. The +Inf line
    // therefore holds all timed requests and serves as the count too.
    cumulative += latency_[b].load(kRelaxed);
    out += "qep_request_duration_seconds_bucket{le=\"";
    out += b < kLatencyBounds.size() ? Seconds(kLatencyBounds[b]) : "+Inf";
    out += "\"} " + std::to_string(cumulative) + '\n';
  }
  out += "qep_request_duration_seconds_sum " +
         Seconds(static_cast<double>(latencySumNanos_.load(kRelaxed)) / 1e9) + '\n';
  out += "qep_request_duration_seconds_count " + std::to_string(cumulative) + '\n';

  Header(out, "qep_rejected_inputs_total", "counter", "Input from the network that was refused.");
  // Every kind is printed, even at zero.
  for (std::size_t k = 0; k < rejected_.size(); ++k) {
    out += std::string("qep_rejected_inputs_total{kind=\"") + kRejectedNames[k] + "\"} " +
           std::to_string(rejected_[k].load(kRelaxed)) + '\n';
  }
  Single(out, "qep_fast_records_total", "counter", "Records relayed on the fast port.",
         FastRecords());
  Single(out, "qep_direct_pushes_total", "counter",
         "Records pushed to a console's direct listener.", DirectPushes());
  return out;
}

Metrics& ServerMetrics() {
  // A function-local static is initialized once, on the first call, even when callers run
  // concurrently.
  static Metrics metrics;
  return metrics;
}

}  // namespace qep::relay
