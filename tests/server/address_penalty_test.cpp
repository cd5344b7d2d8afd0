// The hold that hostile addresses earn: counted per IPv4 address and per IPv6 /64, doubled
// with every failure up to its ceiling, forgotten after a quiet while, and a bounded table
// that a crowd of addresses cannot grow.
#include "relay/address_penalty.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qep::relay {
namespace {

using namespace std::chrono_literals;
using Clock = AddressPenalty::Clock;

TEST(AddressPenaltyTest, AddressesAreCountedByTheirPrefix) {
  struct Case {
    const char* address;
    const char* prefix;
  };
  const Case cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},  // an IPv4 peer on a dual-stack socket
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"not an address", "not an address"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressPrefix(c.address), c.prefix) << c.address;
}

TEST(AddressPenaltyTest, EveryFailureDoublesTheHoldUpToTheCeiling) {
  PenaltyOptions options;
  options.firstDelay = 100ms;
  options.maxDelay = 1000ms;
  AddressPenalty penalty(options);
  const auto t0 = Clock::time_point{} + 1h;
  EXPECT_EQ(penalty.Delay("192.0.2.7", t0), 0ms);
  const std::vector<std::chrono::milliseconds> expected = {100ms, 200ms, 400ms, 800ms, 1000ms, 1000ms};
  for (const auto delay : expected) EXPECT_EQ(penalty.Failed("192.0.2.7", t0), delay);
  EXPECT_EQ(penalty.Delay("192.0.2.7", t0 + 400ms), 600ms);
  EXPECT_EQ(penalty.Delay("192.0.2.7", t0 + 1000ms), 0ms);
  // Another address of the same /64 is held too; one outside it is not.
  penalty.Failed("2001:db8::1", t0);
  EXPECT_EQ(penalty.Delay("2001:db8::ffff:2", t0), 100ms);
  EXPECT_EQ(penalty.Delay("2001:db8:0:1::2", t0), 0ms);
  EXPECT_EQ(penalty.Delay("192.0.2.8", t0), 0ms);
  // A thousand failures do not overflow the doubling.
  for (int i = 0; i < 1000; ++i) penalty.Failed("198.51.100.1", t0);
  EXPECT_EQ(penalty.Delay("198.51.100.1", t0), 1000ms);
}

TEST(AddressPenaltyTest, AQuietAddressIsForgivenAndStartsAgainFromTheFirstHold) {
  PenaltyOptions options;
  options.firstDelay = 100ms;
  options.forgetAfter = 10s;
  AddressPenalty penalty(options);
  const auto t0 = Clock::time_point{} + 1h;
  for (int i = 0; i < 5; ++i) penalty.Failed("192.0.2.7", t0);
  EXPECT_EQ(penalty.Failed("192.0.2.7", t0 + 11s), 100ms);
}

TEST(AddressPenaltyTest, TheTableStaysBoundedAndKeepsTheLatestOffenders) {
  PenaltyOptions options;
  options.firstDelay = 1s;
  options.maxDelay = 60s;
  options.forgetAfter = 600s;
  options.maxEntries = 100;
  AddressPenalty penalty(options);
  const auto t0 = Clock::time_point{} + 1h;
  for (int i = 0; i < 3; ++i) penalty.Failed("203.0.113.9", t0 + 1ms);
  // A crowd of fresh addresses, each failing once, after the offender.
  for (int i = 0; i < 1000; ++i) {
    penalty.Failed("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                   t0 + 2ms + std::chrono::milliseconds(i));
  }
  EXPECT_LE(penalty.Entries(), 100u);
  // The oldest went first; the latest failures are still held.
  EXPECT_EQ(penalty.Delay("203.0.113.9", t0 + 2s), 0ms);
  EXPECT_GT(penalty.Delay("10.0.3.249", t0 + 1001ms), 0ms);
}

}  // namespace
}  // namespace qep::relay
