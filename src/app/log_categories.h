// The console's Qt logging categories, declared once: qep.support, qep.platform,
// qep.config, qep.screen, qep.transport, qep.live, qep.transfer, qep.session and qep.ui,
// plus "qep" for a name no module should use. The program routes support/log.h into them
// at start, so QT_LOGGING_RULES (for example "qep.transport.debug=true") chooses what is
// written. Each category writes info and above unless a rule says otherwise.
#pragma once

#include <QLoggingCategory>

#include <string_view>

namespace qep {

Q_DECLARE_LOGGING_CATEGORY(lcSupport)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcConfig)
Q_DECLARE_LOGGING_CATEGORY(lcScreen)
Q_DECLARE_LOGGING_CATEGORY(lcTransport)
Q_DECLARE_LOGGING_CATEGORY(lcLive)
Q_DECLARE_LOGGING_CATEGORY(lcTransfer)
Q_DECLARE_LOGGING_CATEGORY(lcSession)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcOther)

// The category of a name from support/log.h; "qep" for an unknown one.
const QLoggingCategory& LogCategoryOf(std::string_view name);

// Makes every Log() of the libraries go to the category of its name.
void RouteLogIntoQtCategories();

}  // namespace qep
