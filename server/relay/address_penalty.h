// Slows down addresses that have shown themselves hostile: every failure an address makes
// (a fast connection naming a session it cannot prove, a record for a foreign session)
// doubles the time its next connection is held before it is served, up to a ceiling, and
// the count is forgotten after a quiet while. A legitimate console behind the same address
// is served too, only later, so nobody is locked out by somebody else's failures.
//
// Addresses are counted by prefix: an IPv4 address whole, an IPv6 address by its /64 (one
// host commonly holds a whole /64, so counting single addresses would cost it nothing).
// The table is bounded; when it is full, forgotten entries go first, then the entry that
// failed longest ago.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qep::relay {

// "192.0.2.7" for an IPv4 address (also when written IPv4-mapped), "2001:db8:1:2::/64" for
// an IPv6 address; the text itself when it is not an address.
std::string AddressPrefix(std::string_view address);

struct PenaltyOptions {
  std::chrono::milliseconds firstDelay{250};
  std::chrono::milliseconds maxDelay{30000};
  std::chrono::milliseconds forgetAfter{600000};
  std::size_t maxEntries = 10000;
};

class AddressPenalty {
 public:
  using Clock = std::chrono::steady_clock;
  explicit AddressPenalty(const PenaltyOptions& options = {}) : options_(options) {}

  // One more failure of the address's prefix; returns the delay it now carries.
  std::chrono::milliseconds Failed(std::string_view address, Clock::time_point now);
  // How long a new connection from this address is held (0: at once).
  std::chrono::milliseconds Delay(std::string_view address, Clock::time_point now);
  std::size_t Entries() const;

 private:
  struct Entry {
    unsigned failures = 0;
    Clock::time_point last{};
    Clock::time_point until{};
  };
  void MakeRoom(Clock::time_point now);

  PenaltyOptions options_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace qep::relay
