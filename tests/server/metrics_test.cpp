// The relay's monitoring figures: counters by command and result, the latency histogram
// and the refused input, rendered in the Prometheus text format; and the admin port that
// serves them with /healthz, on a real socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

#include "net/admin_server.h"
#include "relay/metrics.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

using namespace std::chrono_literals;

using test::MetricSample;

// Each command and status gets its own label only when the table has a slot for it; all other
// values share the label "other".
TEST(MetricsTest, RequestsAreCountedByCommandAndResultInBoundedSlots) {
  struct Case {
    int command, status;
    const char* series;
  };
  const Case cases[] = {
      {1, 200, "qep_requests_total{command=\"1\",result=\"200\"}"},
      {42, 503, "qep_requests_total{command=\"42\",result=\"503\"}"},
      {127, 404, "qep_requests_total{command=\"127\",result=\"404\"}"},
      // Codes the table has no slot for, and paths without a code, share one.
      {128, 200, "qep_requests_total{command=\"other\",result=\"200\"}"},
      {999999, 200, "qep_requests_total{command=\"other\",result=\"200\"}"},
      {-1, 400, "qep_requests_total{command=\"other\",result=\"400\"}"},
      {32, 302, "qep_requests_total{command=\"32\",result=\"other\"}"},
  };
  Metrics metrics;
  for (const Case& c : cases) metrics.CountRequest(c.command, c.status, 1ms);
  // Empty gauges; only the request counters matter here.
  const std::string text = metrics.Render({});
  for (const Case& c : cases) {
    // The expected count is how many cases map to the same series: 128 and 999999 both become
    // command "other", result "200", so that sample must read 2.
    const auto same = std::count_if(std::begin(cases), std::end(cases),
                                    [&](const Case& o) { return std::string(o.series) == c.series; });
    EXPECT_EQ(MetricSample(text, c.series), static_cast<double>(same)) << c.series << "\n" << text;
  }
  // Commands nobody called are not listed.
  EXPECT_EQ(text.find("command=\"2\""), std::string::npos);
}

// The buckets are cumulative, as in Prometheus histograms, so a latency is counted in its first
// bucket and in every larger one.
TEST(MetricsTest, EachLatencyLandsInTheFirstBucketThatHoldsIt) {
  struct Case {
    std::chrono::microseconds latency;
    const char* firstBucket;  // the smallest "le" that counts it
    const char* below;        // the bucket just under it, which must not
  };
  const Case cases[] = {
      {100us, "0.0005", nullptr}, {500us, "0.0005", nullptr},  // a bound holds what equals it
      {501us, "0.001", "0.0005"}, {30ms, "0.05", "0.025"},    {2500ms, "2.5", "1"}, {10s, "+Inf", "2.5"},
  };
  for (const Case& c : cases) {
    Metrics metrics;
    metrics.CountRequest(1, 200, c.latency);
    const std::string text = metrics.Render({});
    const std::string bucket = "qep_request_duration_seconds_bucket{le=\"";
    EXPECT_EQ(MetricSample(text, bucket + c.firstBucket + "\"}"), 1) << c.latency.count() << "\n" << text;
    if (c.below) {
      EXPECT_EQ(MetricSample(text, bucket + c.below + "\"}"), 0) << c.latency.count();
    }
    // +Inf counts every observation, whatever its latency.
    EXPECT_EQ(MetricSample(text, bucket + "+Inf\"}"), 1);
    EXPECT_EQ(MetricSample(text, "qep_request_duration_seconds_count"), 1);
    // The sum is in seconds, so 30ms should read 0.03, within 1e-6.
    EXPECT_NEAR(MetricSample(text, "qep_request_duration_seconds_sum"),
                std::chrono::duration<double>(c.latency).count(), 1e-6);
  }
}

TEST(MetricsTest, GaugesRefusalsAndPushesAreShown) {
  Metrics metrics;
  metrics.CountRejected(RejectedInput::FastRecord);
  metrics.CountRejected(RejectedInput::FastRecord);
  metrics.CountRejected(RejectedInput::Connection);
  metrics.CountDirectPush();
  metrics.CountFastRecord();
  MetricsGauges gauges;
  gauges.rooms = 3;
  gauges.liveSessions = 2;
  gauges.mailboxBytes = 4096;
  gauges.fastConnections = 5;
  const std::string text = metrics.Render(gauges);
  EXPECT_EQ(MetricSample(text, "qep_rooms"), 3);
  EXPECT_EQ(MetricSample(text, "qep_live_sessions"), 2);
  EXPECT_EQ(MetricSample(text, "qep_mailbox_bytes"), 4096);
  EXPECT_EQ(MetricSample(text, "qep_open_connections{port=\"fast\"}"), 5);
  EXPECT_EQ(MetricSample(text, "qep_rejected_inputs_total{kind=\"fast_record\"}"), 2);
  EXPECT_EQ(MetricSample(text, "qep_rejected_inputs_total{kind=\"connection\"}"), 1);
  // A kind that was never counted is still rendered with 0, unlike commands that were never
  // called.
  EXPECT_EQ(MetricSample(text, "qep_rejected_inputs_total{kind=\"http_request\"}"), 0);
  EXPECT_EQ(MetricSample(text, "qep_direct_pushes_total"), 1);
  EXPECT_EQ(MetricSample(text, "qep_fast_records_total"), 1);
  // Every series is announced with its type, as scrapers want.
  EXPECT_NE(text.find("# TYPE qep_request_duration_seconds histogram\n"), std::string::npos);
  EXPECT_NE(text.find("# TYPE qep_requests_total counter\n"), std::string::npos);
}

// The handlers read two atomic flags, so a test can switch health and metrics failures on and off
// while the server runs.
class AdminServerTest : public ::testing::Test {
 protected:
  void Start() {
    AdminHandlers handlers;
    handlers.metrics = [this] {
      // The throw lets a test check that a failing handler is answered with 500 rather than
      // bringing the server down.
      if (failing_) throw std::runtime_error("figures unavailable");
      return std::string("qep_rooms 7\n");
    };
    // An empty string means healthy; any other text is a reason to report, answered with 503 and
    // followed by a newline.
    handlers.health = [this] { return stopping_ ? std::string("stopping") : std::string(); };
    AdminServerOptions options;
    // Port 0 lets the system choose a free port; Start returns the port that was bound, and the
    // tests connect to it.
    options.port = 0;
    server_ = std::make_unique<AdminServer>(std::move(handlers), options);
    port_ = server_->Start();
  }
  // Read on the admin server's thread.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failing_{false};
  std::unique_ptr<AdminServer> server_;
  unsigned short port_ = 0;
};

TEST_F(AdminServerTest, AnswersHealthAndMetricsAndNothingElse) {
  Start();
  const auto health = test::Get(port_, "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  const auto metrics = test::Get(port_, "/metrics?name=x");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.body, "qep_rooms 7\n");
  // version=0.0.4 is the Content-Type parameter for the Prometheus text format; the query string
  // on the request did not stop /metrics from matching.
  EXPECT_NE(metrics.headers.find("version=0.0.4"), std::string::npos) << metrics.headers;
  EXPECT_EQ(test::Get(port_, "/0/19/1").status, 404);
  // Any path other than the two gets 404, and a POST to a known path gets 405.
  EXPECT_EQ(test::Post(port_, "/metrics", "x").status, 405);
  // Keep-alive, as Prometheus scrapes.
  test::HttpConnection connection(port_);
  EXPECT_EQ(connection.Request("GET", "/healthz").status, 200);
  EXPECT_EQ(connection.Request("GET", "/metrics").status, 200);
}

TEST_F(AdminServerTest, TroubleAndFailuresAreAnsweredAndTheServerGoesOn) {
  Start();
  stopping_ = true;
  const auto health = test::Get(port_, "/healthz");
  EXPECT_EQ(health.status, 503);
  EXPECT_EQ(health.body, "stopping\n");
  failing_ = true;
  EXPECT_EQ(test::Get(port_, "/metrics").status, 500);
  // Both flags are cleared again, which shows that one failed request leaves the server able to
  // answer later ones.
  failing_ = false;
  stopping_ = false;
  EXPECT_EQ(test::Get(port_, "/metrics").status, 200);
  EXPECT_EQ(test::Get(port_, "/healthz").status, 200);
}

}  // namespace
}  // namespace qep::relay
