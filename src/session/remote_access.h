// Remote access on the console's side, without windows: the host overview's model (the
// segments and hosts of the server's host list with their images and texts) and the
// quick-access list of hosts the user marked for fast connection, with the stored login
// passwords, in the registry store. Matches on the quick-access list are case-insensitive
// and by substring, so a host name matches every line that contains it; the list is kept
// sorted case-insensitively.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qep {

// --- the host overview ------------------------------------------------------------------

// Images of the host list's items and of the segments.
inline constexpr int kHostImageReady = 0;
inline constexpr int kHostImageOffline = 1;
inline constexpr int kHostImageInSession = 2;
inline constexpr int kHostImageQuickAccess = 4;

struct HostItem {
  std::string Host;
  int Image = kHostImageOffline;
  std::string State;     // the state's text (already looked up)
  std::string Info;      // the information column
};

// The segments of the list (field 1 of each line of at least six fields), each once, in
// the order of the lines.
std::vector<std::string> SegmentsOf(const std::vector<std::string>& lines);
// 1 when none of the segment's hosts is ready or in a session, else 0 when none is
// offline, else 2.
int SegmentImage(const std::vector<std::string>& lines, std::string_view segment);
// The hosts of a segment, each once, sorted by name. `quickAccess` is the quick-access
// list (a ready host named in any of its lines shows the quick-access image and text).
std::vector<HostItem> HostItemsOf(const std::vector<std::string>& lines, std::string_view segment,
                                  const std::vector<std::string>& quickAccess);
// A ready host (image 0 or 4) may be connected to.
inline bool HostImageConnectable(int image) { return image == kHostImageReady || image == kHostImageQuickAccess; }

// --- the quick-access list ----------------------------------------------------------------

bool ContainsNoCase(std::string_view text, std::string_view part);
void SortQuickAccess(std::vector<std::string>& list);
// Replaces the first line that contains both texts with segment\host, or appends it; sorts.
void AddQuickAccess(std::vector<std::string>& list, std::string_view segment, std::string_view host);
// Walks the list by index; a line that contains both texts is deleted and the index still
// advances, so the line that moves into its place is not examined. Sorts.
void RemoveQuickAccess(std::vector<std::string>& list, std::string_view segment, std::string_view host);
bool IsQuickAccess(const std::vector<std::string>& list, std::string_view host);

// The registry store of the list ("HostsListe" under the quick-access key): nothing when it
// cannot be read or is empty.
std::optional<std::vector<std::string>> ReadQuickAccessList();
void WriteQuickAccessList(const std::vector<std::string>& list);
// The stored password of a host key (empty when none); storing and deleting it.
std::string ReadStoredHostPassword(std::string_view hostKey);
void StoreHostPassword(std::string_view hostKey, std::string_view password);
void DeleteStoredHostPassword(std::string_view hostKey);
// The three operations of the overview's context menu on the store. Unreadable or
// unwritable stores change nothing (the failure is logged).
void AddQuickAccessStored(std::string_view segment, std::string_view host);
// Also deletes the host key's stored password.
void RemoveQuickAccessStored(std::string_view segment, std::string_view host);

}  // namespace qep
