#include "config/registry_settings.h"

#include <charconv>
#include <cstdint>

#include "crypto/crypt_rijndael.h"
#include "platform/settings_store.h"
#include "support/codepage.h"
#include "support/log.h"

namespace qep {

namespace {

constexpr std::string_view kLastServerValue = "LetzteQEPSrvIP";
constexpr std::string_view kLastOperatorValue = "LetzterOperator";

bool IsReadOnlyKey(std::string_view keyPath) {
  auto trimmed = keyPath;
  while (!trimmed.empty() && trimmed.back() == '\\') trimmed.remove_suffix(1);
  return trimmed == kInternetSettingsKey || trimmed == kInternetSettingsKey.substr(1);
}

std::optional<long long> WholeNumber(std::string_view text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void WriteRegText(std::string_view valueName, std::string_view text, std::string_view keyPath) {
  if (IsReadOnlyKey(keyPath)) return;
  FileSettingsStore store(SettingsDirectory());
  try {
    store.WriteValue(keyPath, valueName, Utf8ToCp1252(text));
  } catch (const SettingsKeyError& failure) {
    // The key cannot be opened: nothing is written and the user is not asked; a
    // settings folder that cannot be written fails every write, so it is logged once.
    static RepeatedLog failures(LogLevel::Warning, logcat::kConfig);
    failures.Report(std::string("setting not written: ") + failure.what());
  }
}

std::string ReadRegText(std::string_view valueName, std::string_view keyPath) noexcept {
  try {
    FileSettingsStore store(SettingsDirectory());
    auto value = store.ReadValue(keyPath, valueName);
    return value ? Cp1252ToUtf8(*value) : std::string();
  } catch (...) {
    return {};
  }
}

void DeleteRegValue(std::string_view valueName, std::string_view keyPath) {
  if (IsReadOnlyKey(keyPath)) return;
  FileSettingsStore store(SettingsDirectory());
  try {
    store.DeleteValue(keyPath, valueName);
  } catch (const SettingsKeyError& failure) {
    // As for a write: the value stays, the program goes on.
    static RepeatedLog failures(LogLevel::Warning, logcat::kConfig);
    failures.Report(std::string("setting not deleted: ") + failure.what());
  }
}

void SaveLastServer(std::string_view server) { WriteRegText(kLastServerValue, server); }

std::string LoadLastServer(std::string_view defaultAddress) {
  std::string stored = ReadRegText(kLastServerValue);
  return stored.empty() ? std::string(defaultAddress) : stored;
}

void SaveLastOperator(std::string_view operatorName) {
  WriteRegText(kLastOperatorValue, ToHex(Utf8ToCp1252(operatorName)));
}

std::string LoadLastOperator() {
  std::string stored = ReadRegText(kLastOperatorValue);
  try {
    return Cp1252ToUtf8(FromHex(stored));
  } catch (const std::exception&) {
    // A damaged value must not stop the start-up: no operator is preselected.
    return {};
  }
}

std::string BoolText(bool value) { return value ? "True" : "False"; }

std::optional<bool> TextToBool(std::string_view text) {
  if (EqualsIgnoringCase(text, "True")) return true;
  if (EqualsIgnoringCase(text, "False")) return false;
  if (auto number = WholeNumber(text)) return *number != 0;
  return std::nullopt;
}

bool ReadRegFlag(std::string_view valueName, bool defaultValue, std::string_view keyPath) noexcept {
  return TextToBool(ReadRegText(valueName, keyPath)).value_or(defaultValue);
}

void WriteRegFlag(std::string_view valueName, bool value, std::string_view keyPath) {
  WriteRegText(valueName, BoolText(value), keyPath);
}

int ReadRegNumber(std::string_view valueName, int defaultValue, std::string_view keyPath) noexcept {
  auto number = WholeNumber(ReadRegText(valueName, keyPath));
  if (!number || *number < INT32_MIN || *number > INT32_MAX) return defaultValue;
  return static_cast<int>(*number);
}

}  // namespace qep
