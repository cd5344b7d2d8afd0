/*
 * Formats and checks the texts of the windowed part commands, and works out how large each part of
 * a package is. A part's size follows from the package size and its index alone. That lets
 * FilePartsIn split a body of several parts without separators: it adds part sizes from the first
 * index until the sum equals the body length.
 */
#include "protocol/file_window.h"

#include <algorithm>
#include <charconv>

#include "protocol/file_transfer.h"

namespace qep::protocol {

namespace {

std::optional<std::int64_t> Decimal(std::string_view text, std::int64_t low, std::int64_t high) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

std::string FormatFileWindow(const FileWindowState& state) {
  return std::to_string(state.window) + "\\" + std::to_string(state.taken);
}

std::optional<FileWindowState> ParseFileWindow(std::string_view text) {
  const auto cut = text.find('\\');
  if (cut == std::string_view::npos) return std::nullopt;
  const auto window = Decimal(text.substr(0, cut), 1, kMaxFileWindowParts);
  // The window must be at least 1 but taken may be 0: "16\3" gives 16 and 3, while "0\3" is
  // refused.
  const auto taken = Decimal(text.substr(cut + 1), 0, FilePartCount(kMaxFilePackageBytes));
  if (!window || !taken) return std::nullopt;
  return FileWindowState{*window, *taken};
}

std::optional<std::int64_t> ParseFilePartIndex(std::string_view text) {
  return Decimal(text, 0, FilePartCount(kMaxFilePackageBytes) - 1);
}

std::int64_t FilePartBytes(std::int64_t packageSize, std::int64_t index) {
  // For a 250000-byte package, index 2 has 50000 bytes, and index 3 or beyond goes negative and is
  // clamped to 0.
  const std::int64_t left = packageSize - index * std::int64_t(kFilePartBytes);
  return std::clamp<std::int64_t>(left, 0, std::int64_t(kFilePartBytes));
}

std::optional<std::int64_t> FilePartsIn(std::int64_t packageSize, std::int64_t first, std::size_t bytes) {
  if (first < 0 || bytes == 0) return std::nullopt;
  std::uint64_t sum = 0;
  // For 250000 bytes from index 0, a body of 200000 gives 2 and 250000 gives 3. A body of 150000
  // ends inside a part and is refused, as is one running past the end or over kMaxPartsPerRequest
  // parts.
  for (std::int64_t n = 1; n <= kMaxPartsPerRequest; ++n) {
    const std::int64_t part = FilePartBytes(packageSize, first + n - 1);
    if (part == 0) return std::nullopt;
    sum += static_cast<std::uint64_t>(part);
    if (sum == bytes) return n;
    if (sum > bytes) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qep::protocol
