// Qt's own texts in the program's language: the buttons of standard message boxes and the
// file dialog are Qt's, and come in English unless Qt's catalogue for the chosen language
// is installed on the application. German uses Qt's German catalogue (Debian package
// qt6-translations-l10n); English is Qt's own language and needs none.
#pragma once

#include <string_view>

namespace qep {

// Installs Qt's catalogue for the language code of the message tables ("DE", "EN"),
// replacing the one installed before; every widget hears of the change. False (and one
// warning in the log) when German is wanted and its catalogue cannot be loaded: Qt's texts
// then stay English.
bool UseQtTranslations(std::string_view languageCode);

}  // namespace qep
