/*
 * Checks the language store. Texts are filed per form, component and language, and looked up by
 * key in the current language, falling back to the default language. The file also covers choosing
 * a language from locale codes and flag indices, and how line breaks in stored texts are split and
 * shown. The fixture files its texts into the global form, whose name is empty. AddText files
 * under whatever language is current, so the fixture switches language before each batch. The free
 * functions work on one process-wide store, which must be created and then filled before lookups
 * return anything.
 */
#include "config/language.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <atomic>
#include <thread>

#include "config/locale_language.h"

namespace qep {
namespace {

// A store with the two languages and a few texts filed like the builders file them.
class LanguageTest : public ::testing::Test {
 protected:
  // The order matters here. Languages must exist before SetDefaultLanguage accepts one, and each
  // SetLanguage decides which language the following AddText calls file under. Exc1007 is filed in
  // German only, to give the fallback tests a key that English lacks.
  void SetUp() override {
    store_.AddLanguage("DE");
    store_.AddLanguage("EN");
    store_.SetDefaultLanguage("EN");
    TLangForm& global = store_.FormEntry("");
    store_.SetLanguage("DE");
    store_.AddText(global, "GlMessBox104", "Hinweis");
    store_.AddText(global, "Exc1007", "Nur deutsch");
    store_.SetLanguage("EN");
    store_.AddText(global, "GlMessBox104", "Information");
  }
  // Wraps the out-parameter form of LookupText. Starting from an empty string makes a missing key
  // read as empty.
  std::string Lookup(std::string_view key) const {
    std::string text;
    store_.LookupText(key, text);
    return text;
  }
  TLanguage store_;
};

TEST_F(LanguageTest, LookupFollowsTheCurrentLanguageAndFallsBackToEnglish) {
  store_.SetLanguage("DE");
  EXPECT_EQ(Lookup("GlMessBox104"), "Hinweis");
  EXPECT_EQ(Lookup("Exc1007"), "Nur deutsch");
  store_.SetLanguage("EN");
  EXPECT_EQ(Lookup("GlMessBox104"), "Information");
  EXPECT_EQ(Lookup("Exc1007"), "");  // the fallback is English, which lacks it
}

// An undefined code ("FR") leaves the default EN current. A code that matches a defined one only
// case-insensitively is kept exactly as given. Since nothing is filed under "de", lookups then
// fall back to English.
TEST_F(LanguageTest, UndefinedAndLowerCaseCodes) {
  store_.SetLanguage("FR");
  EXPECT_EQ(store_.CurrentLanguage(), "EN");
  store_.SetLanguage("de");  // defined (case-insensitive check), but nothing is filed under "de"
  EXPECT_EQ(store_.CurrentLanguage(), "de");
  EXPECT_EQ(Lookup("GlMessBox104"), "Information");
  EXPECT_EQ(Lookup("Exc1007"), "");
}

// Keys are compared case-sensitively. A key that finds nothing leaves the out-parameter as it was,
// so a caller can preset a default text.
TEST_F(LanguageTest, MissingKeysLeaveTheTextUnchangedAndKeysAreCaseSensitive) {
  std::string text = "kept";
  store_.LookupText("glmessbox104", text);
  EXPECT_EQ(text, "kept");
  store_.LookupText("NoSuchKey", text);
  EXPECT_EQ(text, "kept");
}

// SetDefaultLanguage throws LanguageError for an undefined code and keeps the previous default.
// AddLanguage ignores a code already present in another case, so three codes remain, in the order
// they were added.
TEST_F(LanguageTest, DefaultLanguageMustBeDefined) {
  try {
    store_.SetDefaultLanguage("FR");
    FAIL() << "no error";
  } catch (const LanguageError& e) {
    EXPECT_STREQ(e.what(), "Sprache FR nicht definiert");
  }
  EXPECT_EQ(store_.DefaultLanguage(), "EN");
  store_.AddLanguage("de");  // already there in another case
  store_.AddLanguage("FR");
  EXPECT_EQ(store_.Languages(), (std::vector<std::string>{"DE", "EN", "FR"}));
}

// A part passed as nullopt is left as already filed, while an empty string overwrites it. Caption
// survives from the first call, Items comes from the second, and the third clears Hint from
// "Hinweis" to empty.
TEST_F(LanguageTest, AddTextWritesOnlyTheGivenParts) {
  store_.SetLanguage("DE");
  TLangForm& form = store_.FormEntry("FmTest");
  store_.AddText(form, "lbX", "Titel", std::nullopt, "Hinweis");
  store_.AddText(form, "lbX", std::nullopt, "a\r\nb", std::nullopt);
  store_.AddText(form, "lbX", std::nullopt, std::nullopt, "");
  auto element = store_.FindText("FmTest", "lbX");
  ASSERT_TRUE(element);
  EXPECT_EQ(element->Caption, "Titel");
  EXPECT_EQ(element->Items, "a\r\nb");
  EXPECT_EQ(element->Hint, "");
  EXPECT_EQ(element->Language, "DE");
  EXPECT_EQ(store_.FormNames(), (std::vector<std::string>{"", "FmTest"}));
  EXPECT_EQ(store_.FindForm("FmOther"), nullptr);
}

// The free LookupText reads the global store. With no store it returns nothing, and a newly
// created store is still empty. FillLanguageStore makes EN current. SelectLocaleLanguage maps
// "DES" to DE, and maps an unknown or empty code to EN.
TEST(LanguageStoreTest, FreeLookupDoesNothingWithoutAStore) {
  FreeLanguageStore();
  std::string text;
  LookupText("GlMessBox104", text);
  EXPECT_EQ(text, "");
  TLanguage& store = CreateLanguageStore();
  LookupText("GlMessBox104", text);
  EXPECT_EQ(text, "");  // created, not filled yet
  FillLanguageStore(store);
  EXPECT_EQ(store.CurrentLanguage(), "EN");
  EXPECT_EQ(LookupText("GlMessBox104"), "Information");
  SelectLocaleLanguage(store, "DES");
  EXPECT_EQ(LookupText("GlMessBox104"), "Hinweis");
  SelectLocaleLanguage(store, "FRA");
  EXPECT_EQ(LookupText("GlMessBox104"), "Information");
  SelectLocaleLanguage(store, "");
  EXPECT_EQ(store.CurrentLanguage(), "EN");
  FreeLanguageStore();
  EXPECT_EQ(LookupText("GlMessBox104"), "");
}

// File-transfer workers look texts up while the user switches the language.
TEST_F(LanguageTest, LookupsWhileTheLanguageChanges) {
  // Three readers look up a key filed in both languages while the main thread keeps switching
  // language. Any result other than one of the two filed texts is counted as bad.
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string text = Lookup("GlMessBox104");
        if (text != "Hinweis" && text != "Information") ++bad;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) store_.SetLanguage(i % 2 ? "DE" : "EN");
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad, 0);
}

// A single \r, \r\n or \n\r is one break, and a trailing break adds no empty line. Two pairs in a
// row give one empty line, for example "a\r\n\r\nb" gives "a", "", "b". DisplayText writes each
// break as \n and keeps a trailing one.
TEST(TextLinesTest, LineBreaksOfStoredTexts) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
    const char* display;
  };
  const Case cases[] = {
      {"Hostname\rStatus\rInformationen",
       {"Hostname", "Status", "Informationen"},
       "Hostname\nStatus\nInformationen"},
      {"Netzwerksegmente\r", {"Netzwerksegmente"}, "Netzwerksegmente\n"},
      {"a\r\nb\n\rc", {"a", "b", "c"}, "a\nb\nc"},
      {"a\r\n\r\nb", {"a", "", "b"}, "a\n\nb"},
      {"a\n\r\n\rb", {"a", "", "b"}, "a\n\nb"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text;
    EXPECT_EQ(DisplayText(c.text), c.display) << c.text;
  }
}

// The C locale yields an empty code. Flag indices come out as DEA 0, DEU and DES 1, ENU 3, and 2
// for every other code. Only the German locales select DE.
TEST(LocaleLanguageTest, LocaleCodesAndFlags) {
  struct Case {
    const char* locale;
    const char* code;
    int flag;
    const char* language;
  };
  const Case cases[] = {
      {"de_DE", "DEU", 1, "DE"}, {"de_AT", "DEA", 0, "DE"}, {"de_CH", "DES", 1, "DE"}, {"de_BE", "DEU", 1, "DE"},
      {"en_US", "ENU", 3, "EN"}, {"en_GB", "ENG", 2, "EN"}, {"en_AU", "ENA", 2, "EN"}, {"fr_FR", "FRA", 2, "EN"},
      {"pl_PL", "PLP", 2, "EN"}, {"C", "", 2, "EN"},
  };
  for (const auto& c : cases) {
    const std::string code = LocaleLanguageCode(QLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(code, c.code) << c.locale;
    EXPECT_EQ(LanguageFlagIndex(code), c.flag) << c.locale;
    TLanguage store;
    FillLanguageStore(store);
    SelectLocaleLanguage(store, code);
    EXPECT_EQ(store.CurrentLanguage(), c.language) << c.locale;
  }
  // A second argument of 0 or 3 replaces the index the code would give.
  EXPECT_EQ(LanguageFlagIndex("ENU", 0), 0);  // an explicit index wins
  EXPECT_EQ(LanguageFlagIndex("DEU", 3), 3);
  EXPECT_EQ(LanguageFlagIndex("DEU", 7), 1);  // not a flag: the code decides
  // Menu tags line up with flag indices: 0 and 1 are the German flags and select DE, 2 and 3
  // select EN.
  EXPECT_EQ(LanguageForMenuTag(0), "DE");
  EXPECT_EQ(LanguageForMenuTag(1), "DE");
  EXPECT_EQ(LanguageForMenuTag(2), "EN");
  EXPECT_EQ(LanguageForMenuTag(3), "EN");
}

}  // namespace
}  // namespace qep
