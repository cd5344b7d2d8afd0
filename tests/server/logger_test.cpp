// The relay server's levelled log: the level named on the command line or in the config
// file writes its own lines and those above it, "off" writes nothing, and a name that is
// not a level is refused.
#include "relay/logger.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qep::relay {
namespace {

// Restores the level the test program runs with.
class LevelGuard {
 public:
  LevelGuard() : saved_(CurrentLogLevel()) {}
  ~LevelGuard() { SetLogLevel(saved_); }

 private:
  LogLevel saved_;
};

TEST(ServerLogLevel, AChosenLevelWritesItselfAndEveryLevelAbove) {
  LevelGuard guard;
  const struct {
    const char* name;
    bool debug, info, warning, error;
  } cases[] = {
      {"debug", true, true, true, true},     {"info", false, true, true, true},
      {"warning", false, false, true, true}, {"error", false, false, false, true},
      {"off", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLogLevel(ParseLogLevel(c.name));
    EXPECT_EQ(LogEnabled(LogLevel::Debug), c.debug);
    EXPECT_EQ(LogEnabled(LogLevel::Info), c.info);
    EXPECT_EQ(LogEnabled(LogLevel::Warning), c.warning);
    EXPECT_EQ(LogEnabled(LogLevel::Error), c.error);
    EXPECT_FALSE(LogEnabled(LogLevel::Off));
  }
}

TEST(ServerLogLevel, ANameThatIsNoLevelIsRefused) {
  for (const char* name : {"", "Debug", "verbose", "warn", "info "}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ParseLogLevel(name), std::invalid_argument);
  }
}

}  // namespace
}  // namespace qep::relay
