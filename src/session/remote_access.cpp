/*
 * Builds the host overview's model from the server's host lines and keeps the quick-access list
 * and host passwords in the registry under kQuickAccessKey. Host lines are parsed with
 * ParseHostLine, filtered by segment, and turned into items whose images and texts depend on the
 * host's state and on whether the quick-access list names it. The list is stored as one hex value
 * of CRLF-terminated code page 1252 lines; each password has its own value, named by the hex of
 * its host key, holding the enciphered password.
 */
#include "session/remote_access.h"

#include <QString>

#include <algorithm>
#include <set>

#include "config/language.h"
#include "config/registry_settings.h"
#include "crypto/crypt_rijndael.h"
#include "protocol/remote_access.h"
#include "support/codepage.h"
#include "support/log.h"

namespace qep {

namespace {

constexpr std::string_view kHostsValue = "HostsListe";

// Passes the length explicitly, so the view need not be null-terminated.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The lines of `segment`: they contain its name and their field 1 equals it.
template <typename F>
void ForLinesOf(const std::vector<std::string>& lines, std::string_view segment, F&& f) {
  for (const std::string& text : lines) {
    // A cheap substring test skips lines that cannot belong to the segment before they are parsed;
    // the exact field comparison follows.
    if (text.find(segment) == std::string::npos) continue;
    const auto line = protocol::ParseHostLine(text);
    if (line && line->Segment == segment) f(*line);
  }
}

std::string HostValueName(std::string_view hostKey) { return ToHex(Utf8ToCp1252(hostKey)); }

}  // namespace

std::vector<std::string> SegmentsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> segments;
  for (const std::string& text : lines) {
    const auto line = protocol::ParseHostLine(text);
    // A linear search keeps the first-seen order of the segments.
    if (line && std::find(segments.begin(), segments.end(), line->Segment) == segments.end())
      segments.push_back(line->Segment);
  }
  return segments;
}

int SegmentImage(const std::vector<std::string>& lines, std::string_view segment) {
  bool active = false, offline = false;
  ForLinesOf(lines, segment, [&](const protocol::RemoteHostLine& line) {
    if (line.State == protocol::kHostReady || line.State == protocol::kHostInSession) active = true;
    if (line.State == protocol::kHostOffline) offline = true;
  });
  // Examples: one ready and one offline host give 2, only ready or in-session hosts give 0, only
  // offline hosts or no lines at all give 1.
  if (!active) return 1;
  return offline ? 2 : 0;
}

std::vector<HostItem> HostItemsOf(const std::vector<std::string>& lines, std::string_view segment,
                                  const std::vector<std::string>& quickAccess) {
  std::vector<HostItem> items;
  std::set<std::string> seen;
  ForLinesOf(lines, segment, [&](const protocol::RemoteHostLine& line) {
    // Only the first line of a host counts; later lines with the same name are dropped.
    if (!seen.insert(line.Host).second) return;
    HostItem item;
    item.Host = line.Host;
    if (line.State == protocol::kHostReady) {
      item.State = LookupText("RemAccStat100");
      if (IsQuickAccess(quickAccess, line.Host)) {
        item.Image = kHostImageQuickAccess;
        item.Info = LookupText("SchnellZug102");
      } else {
        item.Image = kHostImageReady;
        item.Info = " ";
      }
    } else if (line.State == protocol::kHostInSession) {
      item.Image = kHostImageInSession;
      item.State = LookupText("RemAccStat103");
      item.Info = LookupText("RemAccStat104") + ": " + line.TimeText;
    } else {
      item.Image = kHostImageOffline;
      item.State = LookupText("RemAccStat101");
      item.Info = LookupText("RemAccStat102") + ": " + line.TimeText;
    }
    items.push_back(std::move(item));
  });
  // Case-insensitive order through QString; stable, so names equal apart from case keep their line
  // order.
  std::stable_sort(items.begin(), items.end(), [](const HostItem& a, const HostItem& b) {
    return Q(a.Host).compare(Q(b.Host), Qt::CaseInsensitive) < 0;
  });
  return items;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  return Q(text).contains(Q(part), Qt::CaseInsensitive);
}

void SortQuickAccess(std::vector<std::string>& list) {
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return Q(a).compare(Q(b), Qt::CaseInsensitive) < 0;
  });
}

void AddQuickAccess(std::vector<std::string>& list, std::string_view segment, std::string_view host) {
  // Matching is by substring on both parts, case-insensitively, so the first line containing both
  // texts is replaced even when it names a longer host.
  const std::string key = protocol::HostKey(segment, host);
  const auto match = std::find_if(list.begin(), list.end(), [&](const std::string& line) {
    return ContainsNoCase(line, segment) && ContainsNoCase(line, host);
  });
  if (match != list.end()) {
    *match = key;
  } else {
    list.push_back(key);
  }
  SortQuickAccess(list);
}

void RemoveQuickAccess(std::vector<std::string>& list, std::string_view segment, std::string_view host) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The index advances after a deletion too: the next line moved into this place and
    // is passed over.
    if (ContainsNoCase(list[i], segment) && ContainsNoCase(list[i], host))
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  SortQuickAccess(list);
}

bool IsQuickAccess(const std::vector<std::string>& list, std::string_view host) {
  // A host counts as quick access when any line contains its name, anywhere in segment or host.
  return std::any_of(list.begin(), list.end(), [&](const std::string& line) { return ContainsNoCase(line, host); });
}

std::optional<std::vector<std::string>> ReadQuickAccessList() {
  try {
    const std::string hex = ReadRegText(kHostsValue, kQuickAccessKey);
    // No stored value, or one that yields no lines, counts as no list; a value that cannot be
    // converted ends in the catch below.
    if (hex.empty()) return std::nullopt;
    std::vector<std::string> list;
    for (const std::string& line : protocol::SplitHostListLines(Cp1252ToUtf8(FromHex(hex)))) list.push_back(line);
    if (list.empty()) return std::nullopt;
    SortQuickAccess(list);
    return list;
  } catch (const std::exception& failure) {
    LogWarning(logcat::kConfig, std::string("quick-access list unreadable: ") + failure.what());
    return std::nullopt;
  }
}

void WriteQuickAccessList(const std::vector<std::string>& list) {
  std::string text;
  // Every line, the last included, ends in CRLF.
  for (const std::string& line : list) text += line + "\r\n";
  WriteRegText(kHostsValue, ToHex(Utf8ToCp1252(text)), kQuickAccessKey);
}

std::string ReadStoredHostPassword(std::string_view hostKey) {
  const std::string cipher = ReadRegText(HostValueName(hostKey), kQuickAccessKey);
  // No value means no password, without an attempt to decipher.
  if (cipher.empty()) return {};
  try {
    return Cp1252ToUtf8(DecryptFromHex(cipher));
  } catch (const std::exception& failure) {
    LogWarning(logcat::kConfig, std::string("stored remote-access password unreadable: ") + failure.what());
    return {};
  }
}

void StoreHostPassword(std::string_view hostKey, std::string_view password) {
  WriteRegText(HostValueName(hostKey), EncryptToHex(Utf8ToCp1252(password)), kQuickAccessKey);
}

void DeleteStoredHostPassword(std::string_view hostKey) { DeleteRegValue(HostValueName(hostKey), kQuickAccessKey); }

void AddQuickAccessStored(std::string_view segment, std::string_view host) {
  try {
    // A missing list starts out empty here.
    auto list = ReadQuickAccessList().value_or(std::vector<std::string>{});
    AddQuickAccess(list, segment, host);
    WriteQuickAccessList(list);
  } catch (const std::exception& failure) {
    LogWarning(logcat::kConfig, std::string("quick access not stored: ") + failure.what());
  }
}

void RemoveQuickAccessStored(std::string_view segment, std::string_view host) {
  try {
    auto list = ReadQuickAccessList().value_or(std::vector<std::string>{});
    RemoveQuickAccess(list, segment, host);
    WriteQuickAccessList(list);
    // The password goes only after the list was written; a failure before that leaves it stored.
    DeleteStoredHostPassword(protocol::HostKey(segment, host));
  } catch (const std::exception& failure) {
    LogWarning(logcat::kConfig, std::string("quick access not removed: ") + failure.what());
  }
}

}  // namespace qep
