/*
 * Maps a peer address to the key its failures are counted under, and keeps per key a failure count
 * and a back-off that doubles with each failure up to a cap. Failed and Delay share the entries_
 * map under one mutex, and MakeRoom keeps that map bounded.
 */
#include "relay/address_penalty.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace qep::relay {

std::string AddressPrefix(std::string_view address) {
  const std::string text(address);
  std::array<unsigned char, 16> v6{};
  // An IPv4-mapped IPv6 address counts as its IPv4 address. Any other IPv6 address keeps only its
  // first 8 bytes, so a whole /64 is one key. Text that parses as neither is returned unchanged.
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) {
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(std::begin(kMapped), std::end(kMapped), v6.begin())) {
      char out[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, v6.data() + 12, out, sizeof out);
      return out;
    }
    std::fill(v6.begin() + 8, v6.end(), 0);
    char out[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, v6.data(), out, sizeof out);
    return std::string(out) + "/64";
  }
  return text;
}

std::chrono::milliseconds AddressPenalty::Failed(std::string_view address, Clock::time_point now) {
  const std::string prefix = AddressPrefix(address);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(prefix);
  // An entry idle for at least forgetAfter starts again from zero failures.
  if (it != entries_.end() && now - it->second.last >= options_.forgetAfter) it->second = {};
  if (it == entries_.end()) {
    if (entries_.size() >= options_.maxEntries) MakeRoom(now);
    it = entries_.emplace(prefix, Entry{}).first;
  }
  Entry& entry = it->second;
  ++entry.failures;
  entry.last = now;
  // Doubling from the first delay; the shift is bounded so that it cannot overflow.
  const unsigned shift = std::min(entry.failures - 1, 20u);
  // Example: with firstDelay 100 ms, the third failure gives shift 2 and a delay of 400 ms, then
  // maxDelay caps it.
  const std::chrono::milliseconds doubled(options_.firstDelay.count() * (1LL << shift));
  const auto delay = std::min(options_.maxDelay, doubled);
  entry.until = now + delay;
  return delay;
}

std::chrono::milliseconds AddressPenalty::Delay(std::string_view address, Clock::time_point now) {
  const std::string prefix = AddressPrefix(address);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(prefix);
  if (it == entries_.end() || it->second.until <= now) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(it->second.until - now);
}

std::size_t AddressPenalty::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void AddressPenalty::MakeRoom(Clock::time_point now) {
  std::erase_if(entries_,
                [&](const auto& item) { return now - item.second.last >= options_.forgetAfter; });
  // The least recently failed entry is dropped only if aging out freed no room.
  if (entries_.size() < options_.maxEntries || entries_.empty()) return;
  const auto oldest =
      std::min_element(entries_.begin(), entries_.end(),
                       [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
  entries_.erase(oldest);
}

}  // namespace qep::relay
