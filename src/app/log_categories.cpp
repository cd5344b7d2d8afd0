#include "app/log_categories.h"

#include <QString>

#include "recording/recording_log.h"
#include "support/log.h"

namespace qep {

Q_LOGGING_CATEGORY(lcSupport, "qep.support", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "qep.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConfig, "qep.config", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScreen, "qep.screen", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTransport, "qep.transport", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLive, "qep.live", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTransfer, "qep.transfer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "qep.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "qep.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecording, "qep.recording", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOther, "qep", QtInfoMsg)

const QLoggingCategory& LogCategoryOf(std::string_view name) {
  struct Entry {
    std::string_view name;
    const QLoggingCategory& (*category)();
  };
  static const Entry kTable[] = {
      {logcat::kSupport, &lcSupport},   {logcat::kPlatform, &lcPlatform},   {logcat::kConfig, &lcConfig},
      {logcat::kScreen, &lcScreen},     {logcat::kTransport, &lcTransport}, {logcat::kLive, &lcLive},
      {logcat::kTransfer, &lcTransfer}, {logcat::kSession, &lcSession},     {logcat::kUi, &lcUi},
      {logcat::kRecording, &lcRecording},
  };
  for (const Entry& entry : kTable) {
    if (entry.name == name) return entry.category();
  }
  return lcOther();
}

void RouteLogIntoQtCategories() {
  SetLogSink([](LogLevel level, std::string_view name, std::string_view message) {
    const QLoggingCategory& category = LogCategoryOf(name);
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    switch (level) {
      case LogLevel::Debug:
        qCDebug(category).noquote() << text;
        break;
      case LogLevel::Info:
        qCInfo(category).noquote() << text;
        break;
      case LogLevel::Warning:
        qCWarning(category).noquote() << text;
        break;
      case LogLevel::Error:
        qCCritical(category).noquote() << text;
        break;
    }
  });
}

}  // namespace qep
