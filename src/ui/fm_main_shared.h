// What the files of the main window (fm_main*.cpp) share and nobody else needs: the
// panel's measures, the mode buttons' names and texts, the text conversion for labels,
// and the direct symbol.
#pragma once

#include <QPixmap>
#include <QString>

#include <string>
#include <string_view>

#include "config/language.h"

namespace qep::fm_main {

// A choice of the menu kept for the next start (`value` of the settings store); a failure
// to keep it is logged as "<what> not saved" and costs only that.
void StoreChoice(std::string_view value, std::string_view text, const char* what);

inline constexpr int kPanelWidth = 342;
inline constexpr int kPanelHeight = 382;
inline constexpr int kCompactWidth = 342;  // Tag of panQepModKomp
inline constexpr int kCompactHeight = 28;
inline constexpr int kCompactParkTop = 333;
inline constexpr int kWarningLeft = 238;  // Tag of imgStatWarn
// How long a close request waits for the session's end before the window closes anyway.
inline constexpr int kCloseDeadlineMs = 800;
// How often a sequence looks whether the box a worker opened was answered.
inline constexpr int kBoxPollMs = 50;

// What the direct symbol's information box opens: the product site's page on direct mode
// (what an administrator sets up for it; the same text as docs/operations.md).
inline constexpr std::string_view kQepDirectDocument = "http://www.qepworks.net/qepdirect";

inline constexpr const char* kModeButtonNames[] = {"", "rbtnSupp", "rbtnPresent", "rbtnRemote", "rbtnKonf"};
inline constexpr const char* kModeCaptions[] = {"", "Support", "Present", "Remote", "Conference"};
inline constexpr const char* kModeTitleKeys[] = {"", "QEPCon100", "QEPCon101", "QEPCon102", "QEPCon103"};
inline constexpr const char* kModeDescriptionKeys[] = {"", "QEPCon104", "QEPCon105", "QEPCon106", "QEPCon107"};

inline QString Q(const std::string& text) { return QString::fromStdString(DisplayText(text)); }

// The direct symbol: two arrows meeting (the server reaches this console), crossed out
// when the server cannot.
QPixmap DirectSymbol(bool available);

}  // namespace qep::fm_main
