/*
 * Maps a Qt locale to a three-letter language code, and a code to a flag index. LocaleLanguageCode
 * tries a language-and-territory table first, then a per-language table, and otherwise builds a
 * code from the locale's name. LanguageFlagIndex picks an index from an explicit value or from the
 * code, and ShowLanguageFlag puts the matching pixmap into a label.
 */
#include "config/locale_language.h"

#include <QLabel>
#include <QLocale>

#include <string_view>

namespace qep {

namespace {

// Row type of both tables; the territory field is compared only while scanning the country table.
struct LocaleCode {
  QLocale::Language language;
  QLocale::Territory territory;
  const char* code;
};

// Countries with a code of their own; any other country of a language takes the
// language's main code below.
constexpr LocaleCode kCountryCodes[] = {
    {QLocale::German, QLocale::Germany, "DEU"},        {QLocale::German, QLocale::Austria, "DEA"},
    {QLocale::German, QLocale::Switzerland, "DES"},    {QLocale::German, QLocale::Luxembourg, "DEL"},
    {QLocale::German, QLocale::Liechtenstein, "DEC"},  {QLocale::English, QLocale::UnitedStates, "ENU"},
    {QLocale::English, QLocale::UnitedKingdom, "ENG"}, {QLocale::English, QLocale::Australia, "ENA"},
    {QLocale::English, QLocale::Canada, "ENC"},        {QLocale::English, QLocale::NewZealand, "ENZ"},
    {QLocale::English, QLocale::Ireland, "ENI"},       {QLocale::English, QLocale::SouthAfrica, "ENS"},
    {QLocale::French, QLocale::France, "FRA"},         {QLocale::French, QLocale::Belgium, "FRB"},
    {QLocale::French, QLocale::Canada, "FRC"},         {QLocale::French, QLocale::Switzerland, "FRS"},
    {QLocale::Italian, QLocale::Italy, "ITA"},         {QLocale::Italian, QLocale::Switzerland, "ITS"},
    {QLocale::Spanish, QLocale::Spain, "ESN"},         {QLocale::Spanish, QLocale::Mexico, "ESM"},
    {QLocale::Dutch, QLocale::Netherlands, "NLD"},     {QLocale::Dutch, QLocale::Belgium, "NLB"},
};

// Consulted only when no country row matched; its territory field is never read.
constexpr LocaleCode kLanguageCodes[] = {
    {QLocale::German, QLocale::AnyTerritory, "DEU"},  {QLocale::English, QLocale::AnyTerritory, "ENU"},
    {QLocale::French, QLocale::AnyTerritory, "FRA"},  {QLocale::Italian, QLocale::AnyTerritory, "ITA"},
    {QLocale::Spanish, QLocale::AnyTerritory, "ESN"}, {QLocale::Dutch, QLocale::AnyTerritory, "NLD"},
};

}  // namespace

std::string LocaleLanguageCode(const QLocale& locale) {
  // The C locale maps to no language, so it yields an empty code.
  if (locale.language() == QLocale::C) return {};
  for (const auto& entry : kCountryCodes)
    if (entry.language == locale.language() && entry.territory == locale.territory()) return entry.code;
  for (const auto& entry : kLanguageCodes)
    if (entry.language == locale.language()) return entry.code;
  // Other languages: the two-letter language code and the first letter of the country.
  const QString name = locale.name();  // "pl_PL"
  // Names shorter than two characters, or not starting with two letters, give an empty code.
  // Otherwise "pl_PL" gives "PL" plus 'P', that is "PLP", and a name with no letter in the fourth
  // place, such as "pl", gets 'X' instead: "PLX".
  if (name.size() < 2 || !name[0].isLetter() || !name[1].isLetter()) return {};
  QString code = name.left(2).toUpper();
  code += name.size() >= 4 && name[3].isLetter() ? name[3].toUpper() : QLatin1Char('X');
  return code.toStdString();
}

std::string LocaleLanguageCode() { return LocaleLanguageCode(QLocale::system()); }

int LanguageFlagIndex(std::string_view code, std::optional<int> explicitIndex) {
  // An explicit index outside 0 to 3 is ignored, and the code decides.
  if (explicitIndex && *explicitIndex >= 0 && *explicitIndex <= 3) return *explicitIndex;
  if (code == "DEA") return 0;
  if (code == "DEU") return 1;
  if (code == "ENG") return 2;
  if (code == "ENU") return 3;
  // Checked after the exact codes so that "DEA" still yields 0; "DES" or "DEL" yields 1, and
  // "ENA", an empty code or any other code yields 2.
  if (code.starts_with("DE")) return 1;
  return 2;  // another "EN…" code, any other code, or none
}

void ShowLanguageFlag(QLabel& flagImage, const QList<QPixmap>& flags, std::string_view code,
                      std::optional<int> explicitIndex) {
  const int index = LanguageFlagIndex(code, explicitIndex);
  // Only the upper bound needs checking because LanguageFlagIndex returns 0 to 3; with a shorter
  // flag list the image keeps its pixmap.
  if (index < flags.size()) flagImage.setPixmap(flags[index]);
  flagImage.update();
}

}  // namespace qep
