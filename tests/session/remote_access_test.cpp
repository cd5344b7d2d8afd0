// The console's remote-access model without windows: segments and host items of a host
// list, and the quick-access list with its substring matching, in memory and in a real
// settings folder.
#include "session/remote_access.h"

#include <gtest/gtest.h>

#include "config/registry_settings.h"
#include "platform/settings_store.h"
#include "temp_folder.h"

namespace qep {
namespace {

using List = std::vector<std::string>;

// Each row starts from a copy of `before`, runs AddQuickAccess once, and must end equal to
// `after`. The row's name goes into the failure message, so a broken row can be told apart from
// the others.
TEST(QuickAccessList, AddReplacesTheFirstMatchingLineOrAppendsAndSorts) {
  struct Case {
    const char* name;
    List before;
    const char* segment;
    const char* host;
    List after;
  };
  // Traced rows: "SEG\\HOST-alt" holds both "Seg" and "Host" regardless of case and is replaced by
  // "Seg\\Host". "Other\\Host" holds only the host, so it stays and the new line is added. The
  // added line and the old lines are sorted without regard to case, so "Alpha" comes before
  // "beta".
  const Case cases[] = {
      {"empty list", {}, "Seg", "Host", {"Seg\\Host"}},
      {"appended and sorted", {"Zeta\\a", "Alpha\\b"}, "Mitte", "c", {"Alpha\\b", "Mitte\\c", "Zeta\\a"}},
      {"first line with both texts replaced", {"SEG\\HOST-alt", "Seg\\Host2"}, "Seg", "Host",
       {"Seg\\Host", "Seg\\Host2"}},
      {"a line with only the host is no match", {"Other\\Host"}, "Seg", "Host", {"Other\\Host", "Seg\\Host"}},
      {"sorting ignores case", {"beta\\x"}, "Alpha", "y", {"Alpha\\y", "beta\\x"}},
  };
  for (const Case& c : cases) {
    List list = c.before;
    AddQuickAccess(list, c.segment, c.host);
    EXPECT_EQ(list, c.after) << c.name;
  }
}

// In the first row, deleting "Seg\\Host" at index 0 moves "Seg\\Host2" into index 0. That line is
// not examined again, so it survives even though it holds both texts. In the second row a
// non-matching line sits between the two matches, so both are removed.
TEST(QuickAccessList, RemoveSkipsTheLineThatMovesIntoADeletedPlace) {
  struct Case {
    const char* name;
    List before;
    const char* segment;
    const char* host;
    List after;
  };
  const Case cases[] = {
      {"the second of two matches moves up and is skipped", {"Seg\\Host", "Seg\\Host2"}, "Seg", "Host",
       {"Seg\\Host2"}},
      {"matches apart from each other both go", {"Seg\\Host", "Seg\\x", "Seg\\Host2"}, "Seg", "Host", {"Seg\\x"}},
      {"case-insensitive", {"SEG\\HOST"}, "seg", "host", {}},
      {"the segment must match too", {"Other\\Host"}, "Seg", "Host", {"Other\\Host"}},
      {"nothing to remove", {}, "Seg", "Host", {}},
  };
  for (const Case& c : cases) {
    List list = c.before;
    RemoveQuickAccess(list, c.segment, c.host);
    EXPECT_EQ(list, c.after) << c.name;
  }
}

// The name is matched as a substring of whole lines, regardless of case and of the segment. So
// "server" and even the segment text "Seg" count as marked. "Server02" is not part of
// "Seg\\Server01", and an empty list marks nothing.
TEST(QuickAccessList, AHostIsMarkedWhenAnyLineContainsItsName) {
  const List list{"Seg\\Server01"};
  EXPECT_TRUE(IsQuickAccess(list, "Server01"));
  EXPECT_TRUE(IsQuickAccess(list, "server"));  // by substring, in any segment
  EXPECT_TRUE(IsQuickAccess(list, "Seg"));
  EXPECT_FALSE(IsQuickAccess(list, "Server02"));
  EXPECT_FALSE(IsQuickAccess({}, "x"));
}

// Lines are split at '@': the second field is the segment, the third the host, and the sixth is
// the one the images follow. The five-field "Short" line is not listed, and the segments keep the
// order in which they first appear.
TEST(HostOverview, SegmentImagesFollowTheirHostsStates) {
  const List lines{"0@AllOff@a@0@t@1",   "0@AllOff@b@0@t@1",  "0@Active@a@0@@0", "0@Active@b@0@t@2",
                   "0@Mixed@a@0@@0",     "0@Mixed@b@0@t@1",   "0@Short@a@0@t",   "0@AllOffX@c@0@@0"};
  EXPECT_EQ(SegmentsOf(lines), (List{"AllOff", "Active", "Mixed", "AllOffX"}));
  // Traced images: AllOff's hosts both end in 1, giving 1. Active ends in 0 and 2, giving 0. Mixed
  // ends in 0 and 1, giving 2. Short has no valid host line and gives 1.
  EXPECT_EQ(SegmentImage(lines, "AllOff"), 1);  // "AllOffX" contains the name but is another segment
  EXPECT_EQ(SegmentImage(lines, "Active"), 0);
  EXPECT_EQ(SegmentImage(lines, "Mixed"), 2);
  EXPECT_EQ(SegmentImage(lines, "Short"), 1);  // a line of five fields is no host
}

// Only lines of segment "S" count. The second "zeta" line is dropped, so four items remain,
// ordered Alpha, mid, quick, zeta.
TEST(HostOverview, HostItemsAreSortedOnceEachWithTheirImages) {
  const List lines{"0@S@zeta@0@@0", "0@S@Alpha@0@13.12.2026 10:00:00@1", "0@S@mid@0@13.12.2026 11:00:00@2",
                   "0@S@zeta@0@@1", "0@T@other@0@@0", "0@S@quick@0@@0"};
  // The quick-access list has "quick" only under segment "Anderes". Because IsQuickAccess-style
  // matching ignores the segment, that is still enough to mark the host in "S".
  const auto items = HostItemsOf(lines, "S", {"Anderes\\quick"});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Host, "Alpha");
  EXPECT_EQ(items[0].Image, kHostImageOffline);
  EXPECT_NE(items[0].Info.find("13.12.2026 10:00:00"), std::string::npos);
  EXPECT_EQ(items[1].Host, "mid");
  EXPECT_EQ(items[1].Image, kHostImageInSession);
  EXPECT_EQ(items[2].Host, "quick");
  EXPECT_EQ(items[2].Image, kHostImageQuickAccess);  // marked by a line of another segment
  EXPECT_EQ(items[3].Host, "zeta");
  EXPECT_EQ(items[3].Image, kHostImageReady);  // the first line of a host counts
  // An empty fifth field yields a single space as info, not an empty string.
  EXPECT_EQ(items[3].Info, " ");
  EXPECT_TRUE(HostImageConnectable(items[2].Image));
  EXPECT_FALSE(HostImageConnectable(items[1].Image));
  EXPECT_TRUE(HostItemsOf({}, "S", {}).empty());
}

// Points the settings store at a new temporary folder for each test and resets it afterwards, so
// stored lists and passwords do not carry over between tests.
class QuickAccessStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSettingsDirectory(folder_.Path()); }
  void TearDown() override { SetSettingsDirectory({}); }
  test::TempFolder folder_{"qep-quick-access"};
};

TEST_F(QuickAccessStoreTest, ListAndPasswordsLiveInTheRegistryStore) {
  EXPECT_FALSE(ReadQuickAccessList());
  // Added in reverse order; the read below shows that the stored list comes back sorted.
  AddQuickAccessStored("Büro", "pc2");
  AddQuickAccessStored("Büro", "pc1");
  EXPECT_EQ(ReadQuickAccessList(), (List{"Büro\\pc1", "Büro\\pc2"}));
  // Hex of the list's text, as the value is kept.
  EXPECT_EQ(ReadRegText("HostsListe", kQuickAccessKey).substr(0, 8), "42fc726f");
  // Passwords are kept per full "segment\\host" line. Removing one quick-access entry below drops
  // only that line's password.
  StoreHostPassword("Büro\\pc1", "geheim");
  StoreHostPassword("Büro\\pc2", "anders");
  EXPECT_EQ(ReadStoredHostPassword("Büro\\pc1"), "geheim");
  RemoveQuickAccessStored("Büro", "pc1");
  EXPECT_EQ(ReadStoredHostPassword("Büro\\pc1"), "");  // removed with its quick access
  EXPECT_EQ(ReadStoredHostPassword("Büro\\pc2"), "anders");
  EXPECT_EQ(ReadQuickAccessList(), (List{"Büro\\pc2"}));
  RemoveQuickAccessStored("Büro", "pc2");
  // Once the last line is removed, the list reads as absent again, the same as before the first
  // add.
  EXPECT_FALSE(ReadQuickAccessList());  // an empty list counts as none
}

}  // namespace
}  // namespace qep
