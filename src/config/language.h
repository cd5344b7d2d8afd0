// The translation store: every German and English text of the console, filed by
// (form name, component name, language code) with up to three parts (caption, items,
// hint). The global message table is the form with the empty name, keyed by message key.
// LookupText fetches a message in the current language (falling back to the default
// language); TranslateForm applies a window's texts to its Qt components by objectName.
//
// One store exists per process (CreateLanguageStore). It is filled once on the main
// thread; afterwards the main thread may change the current language while worker
// threads look texts up, so every access takes the store's reader/writer lock.
#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QWidget;

namespace qep {

// SetDefaultLanguage with a code that was never added: "Sprache %s nicht definiert".
class LanguageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TLangElement {
  std::string Caption;
  std::string Items;  // lines separated by line breaks
  std::string Hint;
  std::string Language;
};
using TLangElements = std::vector<std::unique_ptr<TLangElement>>;

struct TLangComponent {
  std::string Name;
  TLangElements Elements;
  std::string Language;  // code under which new elements are filed
};
using TLangComponents = std::vector<std::unique_ptr<TLangComponent>>;

struct TLangForm {
  std::string Name;  // empty for the global message table
  TLangComponents Components;
  std::string Language;  // code under which new texts of this form are filed
};
using TLangForms = std::vector<std::unique_ptr<TLangForm>>;

class TLanguage {
 public:
  TLanguage() = default;
  TLanguage(const TLanguage&) = delete;
  TLanguage& operator=(const TLanguage&) = delete;

  // Adds a language code; a code already there (in any case) is ignored.
  void AddLanguage(std::string_view code);
  // Raises LanguageError "Sprache <code> nicht definiert" for a code never added.
  void SetDefaultLanguage(std::string_view code);
  // Makes the code current (an undefined one selects the default code) and files new
  // texts of every form and component under it.
  void SetLanguage(std::string_view code);

  // The form entry of that name, appended when missing; new texts go under the current code.
  TLangForm& FormEntry(std::string_view formName);
  const TLangForm* FindForm(std::string_view formName) const;

  // Finds or creates the component and the element for the form's filing code, and
  // writes the parts that are given.
  void AddText(TLangForm& form, std::string_view componentName, std::optional<std::string_view> caption,
               std::optional<std::string_view> items = std::nullopt,
               std::optional<std::string_view> hint = std::nullopt);

  // The caption of the key's message in the current language, else in the default
  // language; `text` is left as it is when there is none.
  void LookupText(std::string_view key, std::string& text) const;

  // The element of a window's component in the current language, else in the default one.
  std::optional<TLangElement> FindText(std::string_view formName, std::string_view componentName) const;

  // Replaces the texts of the window's components (see translate_form.cpp).
  void TranslateForm(QWidget& window) const;

  std::string CurrentLanguage() const;
  std::string DefaultLanguage() const;
  std::vector<std::string> Languages() const;
  // Names of the form's components in filing order (empty when the form is missing).
  std::vector<std::string> ComponentNames(std::string_view formName) const;
  std::vector<std::string> FormNames() const;

 private:
  bool IsDefined(std::string_view code) const;
  const TLangElement* Element(const TLangForm& form, std::string_view componentName) const;

  mutable std::shared_mutex mutex_;
  std::string current_;
  std::string default_;
  std::vector<std::string> languages_;  // sorted, compared without case
  TLangForms forms_;
};

// The process's store. Created before the first window, freed at program end.
TLanguage& CreateLanguageStore();
TLanguage* LanguageStore();
void FreeLanguageStore();

// LookupText on the process's store; does nothing while there is no store.
void LookupText(std::string_view key, std::string& text);
// The same, starting from an empty text.
std::string LookupText(std::string_view key);

// Splits an items text into lines: CR LF, LF CR, CR and LF each end a line; a break at
// the very end does not start another line.
std::vector<std::string> SplitTextLines(std::string_view text);

// The text as a Qt widget shows it: each of those line breaks becomes one LF.
std::string DisplayText(std::string_view text);

// The language of a language menu item: tags 0 and 1 are German, 2 and 3 English.
std::string LanguageForMenuTag(int tag);

// Fills the store as the main window does at its first show: adds "DE" and "EN", makes
// "EN" the default, and runs both table builders (the current language is then "EN").
void FillLanguageStore(TLanguage& store);

// Selects the language of a locale code ("DEU" -> "DE"; any other -> what SetLanguage
// makes of its first two characters).
void SelectLocaleLanguage(TLanguage& store, std::string_view localeCode);

}  // namespace qep
