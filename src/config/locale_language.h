// The user's language as the console first chooses it: the system locale mapped to the
// three-letter language abbreviations the console's tables know ("DEU" Germany, "DEA"
// Austria, "DES" Switzerland, "ENU" United States, "ENG" United Kingdom, ...), and the
// flag shown for a code: an explicit index 0 to 3 wins; otherwise "DEA" 0, "DEU" 1,
// "ENG" 2, "ENU" 3, another "DE…" 1, another "EN…" 2, anything else or nothing 2.
// Flags: 0 "Österreich", 1 "Deutsch", 2 "English", 3 "United States".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QList>
#include <QPixmap>

class QLabel;
class QLocale;

namespace qep {

// Empty for the C locale and for languages without a two-letter code.
std::string LocaleLanguageCode(const QLocale& locale);
std::string LocaleLanguageCode();  // of QLocale::system()

int LanguageFlagIndex(std::string_view code, std::optional<int> explicitIndex = std::nullopt);

// Shows flag LanguageFlagIndex(code, explicitIndex) of `flags` in the flag image.
void ShowLanguageFlag(QLabel& flagImage, const QList<QPixmap>& flags, std::string_view code,
                      std::optional<int> explicitIndex = std::nullopt);

}  // namespace qep
