// The console's route from the libraries' log into Qt logging categories: a line arrives
// in the category of its name at its level, QT_LOGGING_RULES-style filter rules switch a
// category's levels on and off, debug is off unless a rule enables it, and an unknown
// name lands in "qep".
#include "app/log_categories.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>

#include <string>
#include <vector>

#include "support/log.h"

namespace qep {
namespace {

struct Seen {
  QtMsgType type;
  std::string category;
  std::string text;
};

std::vector<Seen>* seen = nullptr;

void Record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (seen != nullptr) seen->push_back({type, context.category ? context.category : "", text.toStdString()});
}

class LogCategories : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = &lines_;
    previousHandler_ = qInstallMessageHandler(Record);
    previousSink_ = SetLogSink({});
    RouteLogIntoQtCategories();
  }
  void TearDown() override {
    SetLogSink(std::move(previousSink_));
    qInstallMessageHandler(previousHandler_);
    QLoggingCategory::setFilterRules(QString());
    seen = nullptr;
  }

  std::vector<Seen> lines_;
  QtMessageHandler previousHandler_ = nullptr;
  LogSink previousSink_;
};

TEST_F(LogCategories, ALineArrivesInTheCategoryOfItsNameAtItsLevel) {
  const struct {
    LogLevel level;
    std::string_view name;
    QtMsgType type;
    const char* category;
  } cases[] = {
      {LogLevel::Info, logcat::kTransport, QtInfoMsg, "qep.transport"},
      {LogLevel::Warning, logcat::kLive, QtWarningMsg, "qep.live"},
      {LogLevel::Error, logcat::kTransfer, QtCriticalMsg, "qep.transfer"},
      {LogLevel::Warning, logcat::kPlatform, QtWarningMsg, "qep.platform"},
      {LogLevel::Warning, "qep.nonsense", QtWarningMsg, "qep"},
  };
  for (const auto& c : cases) {
    lines_.clear();
    Log(c.level, c.name, "turn failed: no connection");
    ASSERT_EQ(lines_.size(), 1u) << c.category;
    EXPECT_EQ(lines_[0].type, c.type);
    EXPECT_EQ(lines_[0].category, c.category);
    EXPECT_EQ(lines_[0].text, "turn failed: no connection");
  }
}

TEST_F(LogCategories, DebugIsOffUntilARuleSwitchesItOn) {
  LogDebug(logcat::kSession, "hidden");
  EXPECT_TRUE(lines_.empty());
  QLoggingCategory::setFilterRules("qep.session.debug=true");
  LogDebug(logcat::kSession, "shown");
  LogDebug(logcat::kUi, "still hidden");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].text, "shown");
}

TEST_F(LogCategories, ARuleSilencesACategory) {
  QLoggingCategory::setFilterRules("qep.live.warning=false\nqep.live.info=false");
  LogWarning(logcat::kLive, "quiet");
  LogWarning(logcat::kTransport, "heard");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].category, "qep.transport");
}

}  // namespace
}  // namespace qep
