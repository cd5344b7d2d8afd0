// Every message key and window text of the console, checked against the table in
// expected_texts.tsv: one row per (builder, form, component, part) with the German and
// the English text ("<none>" where the component has no text in that language), \r and
// \n written as such, rows in filing order.
#include "config/message_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/language.h"

namespace qep {
namespace {

// One row of the table. A nullopt text means the component must have no element at all in that
// language, which is not the same as an empty text.
struct ExpectedText {
  std::string builder;
  std::string form;
  std::string component;
  std::string part;
  std::optional<std::string> german;
  std::optional<std::string> english;
};

std::optional<std::string> Unescape(const std::string& field) {
  if (field == "<none>") return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The bounds check keeps a lone backslash at the end of the field literal instead of reading
    // past the end.
    if (field[i] == '\\' && i + 1 < field.size() && (field[i + 1] == 'r' || field[i + 1] == 'n')) {
      out.push_back(field[++i] == 'r' ? '\r' : '\n');
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<ExpectedText> LoadExpectedTexts() {
  // QEP_EXPECTED_TEXTS names the table file. Binary mode stops any text-mode translation of line
  // ends, so the file's bytes reach the fields unchanged.
  std::ifstream in(QEP_EXPECTED_TEXTS, std::ios::binary);
  EXPECT_TRUE(in) << QEP_EXPECTED_TEXTS;
  std::vector<ExpectedText> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with # are skipped as comments.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splits at every tab and keeps empty fields, so a valid row has exactly five tabs.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    EXPECT_EQ(fields.size(), 6u) << line;
    if (fields.size() != 6) continue;
    // A form column of "-" means the global form, whose name is empty.
    rows.push_back({fields[0], fields[1] == "-" ? "" : fields[1], fields[2], fields[3], Unescape(fields[4]),
                    Unescape(fields[5])});
  }
  return rows;
}

// Checks every component with the given name and returns the first element filed in the given
// language, or null if there is none.
const TLangElement* ElementIn(const TLangForm& form, const std::string& component, const std::string& language) {
  for (const auto& c : form.Components) {
    if (c->Name != component) continue;
    for (const auto& e : c->Elements)
      if (e->Language == language) return e.get();
  }
  return nullptr;
}

std::string PartOf(const TLangElement& element, const std::string& part) {
  if (part == "caption") return element.Caption;
  if (part == "items") return element.Items;
  // Any part name other than caption or items reads the hint.
  return element.Hint;
}

class MessageTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    expected_ = LoadExpectedTexts();
    // A lower bound on the row count makes a missing or truncated table fail, instead of passing
    // with nothing checked.
    ASSERT_GT(expected_.size(), 150u);
    FillLanguageStore(store_);
  }
  std::vector<ExpectedText> expected_;
  TLanguage store_;
};

TEST_F(MessageTablesTest, EveryTextIsFiledExactlyInBothLanguages) {
  for (const auto& row : expected_) {
    SCOPED_TRACE(row.form + "/" + row.component + "/" + row.part);
    const TLangForm* form = store_.FindForm(row.form);
    ASSERT_NE(form, nullptr);
    // For each language, a row without text there requires that no element exists. Otherwise the
    // element must exist and the named part must match exactly.
    for (const auto& [language, text] : {std::pair{"DE", row.german}, std::pair{"EN", row.english}}) {
      const TLangElement* element = ElementIn(*form, row.component, language);
      if (!text) {
        EXPECT_EQ(element, nullptr) << language << " text filed where there is none";
        continue;
      }
      ASSERT_NE(element, nullptr) << "no " << language << " text";
      EXPECT_EQ(PartOf(*element, row.part), *text) << language;
    }
  }
}

// Parts that the table does not give stay empty, so translating a window applies them as
// empty texts, and nothing is filed that the table does not list.
TEST_F(MessageTablesTest, NothingBeyondTheTableIsFiled) {
  // Collects the listed parts for each form and component. Every filed component must appear in
  // the table, and any part the table does not list must be empty in every element.
  std::map<std::pair<std::string, std::string>, std::set<std::string>> parts;
  for (const auto& row : expected_) parts[{row.form, row.component}].insert(row.part);
  for (const std::string& formName : store_.FormNames()) {
    const TLangForm* form = store_.FindForm(formName);
    for (const auto& component : form->Components) {
      auto found = parts.find({formName, component->Name});
      ASSERT_NE(found, parts.end()) << formName << "/" << component->Name << " is not in the table";
      for (const auto& element : component->Elements) {
        for (const char* part : {"caption", "items", "hint"}) {
          if (!found->second.count(part)) {
            EXPECT_EQ(PartOf(*element, part), "") << formName << "/" << component->Name << " " << part;
          }
        }
      }
    }
  }
}

// The expected order is the order in which forms and components first appear in the table.
// FormNames and ComponentNames must reproduce it.
TEST_F(MessageTablesTest, FiledInTheTablesOrder) {
  std::vector<std::string> forms;
  std::map<std::string, std::vector<std::string>> components;
  for (const auto& row : expected_) {
    if (std::find(forms.begin(), forms.end(), row.form) == forms.end()) forms.push_back(row.form);
    auto& names = components[row.form];
    if (std::find(names.begin(), names.end(), row.component) == names.end()) names.push_back(row.component);
  }
  EXPECT_EQ(store_.FormNames(), forms);
  for (const auto& [form, names] : components) EXPECT_EQ(store_.ComponentNames(form), names) << form;
}

// A store filled only by BuildGlobalTexts must hold exactly the rows marked global. Rows without
// English text are not found through FindText, so they are checked through their DE element
// instead.
TEST_F(MessageTablesTest, EachBuilderFilesItsOwnKeys) {
  TLanguage globalOnly;
  globalOnly.AddLanguage("DE");
  globalOnly.AddLanguage("EN");
  globalOnly.SetDefaultLanguage("EN");
  BuildGlobalTexts(globalOnly);
  for (const auto& row : expected_) {
    const bool filed = globalOnly.FindText(row.form, row.component).has_value() ||
                       (row.english == std::nullopt && globalOnly.FindForm(row.form) &&
                        ElementIn(*globalOnly.FindForm(row.form), row.component, "DE"));
    EXPECT_EQ(filed, row.builder == "global") << row.form << "/" << row.component;
  }
}

// After filling, English is current and Exc1007 has no English text, so the lookup leaves the
// string empty. Under German it is found. The variable text is reused: each successful lookup
// overwrites it.
TEST_F(MessageTablesTest, LookupsOfTheFilledStore) {
  EXPECT_EQ(store_.CurrentLanguage(), "EN");
  std::string text;
  store_.LookupText("Exc1007", text);
  EXPECT_EQ(text, "");
  store_.SetLanguage("DE");
  store_.LookupText("Exc1007", text);
  EXPECT_EQ(text, "Die Anzahl der erhaltenen Daten stimmt nicht mit dem Versender überein.");
  std::string lower;
  store_.LookupText("glmessbox104", lower);
  EXPECT_EQ(lower, "");
  store_.LookupText("coVerbinde", text);
  EXPECT_EQ(text, "Aufbau der Verbindung zum QEPServer");
  store_.SetLanguage("EN");
  store_.LookupText("coVerbinde", text);
  EXPECT_EQ(text, "Establishing connection to the QEPServer");
}

}  // namespace
}  // namespace qep
