// The user name and the export probe, asked of the real system.
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <string>

namespace qep {
namespace {

TEST(HasExport, FindsSymbolsOfRealLibraries) {
  EXPECT_TRUE(HasExport("libc.so.6", "malloc"));
  EXPECT_FALSE(HasExport("libc.so.6", "GetLocaleInfoEx"));
  EXPECT_FALSE(HasExport("libno-such-module.so", "malloc"));
}

TEST(CurrentUserName, NonEmptyAndBounded) {
  const std::string name = CurrentUserName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 260u);
}

}  // namespace
}  // namespace qep
