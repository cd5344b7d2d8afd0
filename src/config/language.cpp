/*
 * Holds the translation store's code: a sorted list of upper-cased language codes, a tree of
 * forms, components and per-language elements, and the current and default codes, all guarded by
 * one reader/writer lock. Filling goes through FormEntry, SetLanguage and AddText, which take the
 * lock exclusively. Lookups take it shared and resolve an element by trying the current code, then
 * the default one. The private helpers IsDefined and Element take no lock and run only inside a
 * method that already holds it. A function-local owner keeps the single store alive, while an
 * atomic pointer lets the free LookupText reach it without touching the owner.
 */
#include "config/language.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "config/message_tables.h"

namespace qep {

namespace {

// Upper-cases only the ASCII letters a to z; any other byte, including those of multi-byte
// characters, passes through unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Upper);
  return out;
}

// Owns the process's store; CreateLanguageStore and FreeLanguageStore are the only code here that
// touches it.
std::unique_ptr<TLanguage>& StoreOwner() {
  static std::unique_ptr<TLanguage> store;
  return store;
}
// Copy of the owner's pointer for readers; it is set after the store is built and cleared before
// the store is destroyed.
std::atomic<TLanguage*> storePointer{nullptr};

}  // namespace

// Relies on the lock its caller holds; taking the non-recursive mutex again here would deadlock.
// The binary search works only because AddLanguage keeps languages_ sorted and upper-cased, so
// "de" and "De" both find "DE".
bool TLanguage::IsDefined(std::string_view code) const {
  return std::binary_search(languages_.begin(), languages_.end(), UpperCase(code));
}

void TLanguage::AddLanguage(std::string_view code) {
  std::unique_lock lock(mutex_);
  const std::string key = UpperCase(code);
  // Keeps the list sorted and free of duplicates: adding "en" to ["DE"] inserts "EN" after "DE",
  // and adding "de" afterwards finds "DE" at the insertion point and inserts nothing.
  auto at = std::lower_bound(languages_.begin(), languages_.end(), key);
  if (at == languages_.end() || *at != key) languages_.insert(at, key);
}

void TLanguage::SetDefaultLanguage(std::string_view code) {
  std::unique_lock lock(mutex_);
  if (!IsDefined(code)) throw LanguageError("Sprache " + std::string(code) + " nicht definiert");
  // The code is stored as passed, not upper-cased, and later lookups compare it to element codes
  // exactly.
  default_ = code;
}

void TLanguage::SetLanguage(std::string_view code) {
  std::unique_lock lock(mutex_);
  // An undefined code, including an empty one, falls back to the default, which stays empty until
  // SetDefaultLanguage succeeds.
  current_ = IsDefined(code) ? std::string(code) : default_;
  // Rewrites the filing code of every form and component, not just one, so the next AddText on any
  // form files under the new code.
  for (auto& form : forms_) {
    form->Language = current_;
    for (auto& component : form->Components) component->Language = current_;
  }
}

TLangForm& TLanguage::FormEntry(std::string_view formName) {
  std::unique_lock lock(mutex_);
  for (auto& form : forms_) {
    if (form->Name == formName) {
      // An existing form is also moved to the current code, so texts added through the returned
      // reference file under it.
      form->Language = current_;
      return *form;
    }
  }
  // Forms live in unique_ptrs, so the returned reference stays valid when later appends reallocate
  // forms_.
  auto form = std::make_unique<TLangForm>();
  form->Name = formName;
  form->Language = current_;
  forms_.push_back(std::move(form));
  return *forms_.back();
}

const TLangForm* TLanguage::FindForm(std::string_view formName) const {
  std::shared_lock lock(mutex_);
  for (const auto& form : forms_)
    if (form->Name == formName) return form.get();
  return nullptr;
}

void TLanguage::AddText(TLangForm& form, std::string_view componentName, std::optional<std::string_view> caption,
                        std::optional<std::string_view> items, std::optional<std::string_view> hint) {
  // The form must belong to this store; its Language decides which element the parts go to.
  std::unique_lock lock(mutex_);
  TLangComponent* component = nullptr;
  for (auto& c : form.Components) {
    if (c->Name == componentName) {
      component = c.get();
      break;
    }
  }
  // Component names stay unique within a form because a name is appended only when the search
  // above finds none.
  if (!component) {
    auto created = std::make_unique<TLangComponent>();
    created->Name = componentName;
    form.Components.push_back(std::move(created));
    component = form.Components.back().get();
  }
  component->Language = form.Language;
  TLangElement* element = nullptr;
  for (auto& e : component->Elements) {
    if (e->Language == form.Language) {
      element = e.get();
      break;
    }
  }
  if (!element) {
    auto created = std::make_unique<TLangElement>();
    created->Language = form.Language;
    component->Elements.push_back(std::move(created));
    element = component->Elements.back().get();
  }
  // A part passed as nullopt keeps its earlier value, or stays empty on a new element, so several
  // calls can fill one element part by part.
  if (caption) element->Caption = *caption;
  if (items) element->Items = *items;
  if (hint) element->Hint = *hint;
}

// Runs under the caller's lock. For the first component of that name it scans for the current
// code, then the default one: with current "DE" and only an "EN" element, the second pass returns
// the "EN" element. Without an element under either code the result is nullptr.
const TLangElement* TLanguage::Element(const TLangForm& form, std::string_view componentName) const {
  for (const auto& component : form.Components) {
    if (component->Name != componentName) continue;
    for (const std::string* code : {&current_, &default_})
      for (const auto& element : component->Elements)
        if (element->Language == *code) return element.get();
    return nullptr;
  }
  return nullptr;
}

void TLanguage::LookupText(std::string_view key, std::string& text) const {
  std::shared_lock lock(mutex_);
  for (const auto& form : forms_) {
    // Only the first form with the empty name holds messages; the loop ends after it whether or
    // not the key was found.
    if (!form->Name.empty()) continue;
    if (const TLangElement* element = Element(*form, key)) text = element->Caption;
    return;
  }
}

std::optional<TLangElement> TLanguage::FindText(std::string_view formName, std::string_view componentName) const {
  std::shared_lock lock(mutex_);
  for (const auto& form : forms_) {
    if (form->Name != formName) continue;
    // Returns a copy, so the caller holds nothing that points into the store once the shared lock
    // is released.
    if (const TLangElement* element = Element(*form, componentName)) return *element;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string TLanguage::CurrentLanguage() const {
  std::shared_lock lock(mutex_);
  return current_;
}

std::string TLanguage::DefaultLanguage() const {
  std::shared_lock lock(mutex_);
  return default_;
}

std::vector<std::string> TLanguage::Languages() const {
  std::shared_lock lock(mutex_);
  return languages_;
}

std::vector<std::string> TLanguage::ComponentNames(std::string_view formName) const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> names;
  for (const auto& form : forms_) {
    if (form->Name != formName) continue;
    for (const auto& component : form->Components) names.push_back(component->Name);
    break;
  }
  return names;
}

std::vector<std::string> TLanguage::FormNames() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> names;
  for (const auto& form : forms_) names.push_back(form->Name);
  return names;
}

// A second call returns the existing store unchanged; the pointer is published only after the
// store is fully built.
TLanguage& CreateLanguageStore() {
  auto& owner = StoreOwner();
  if (!owner) {
    owner = std::make_unique<TLanguage>();
    storePointer.store(owner.get());
  }
  return *owner;
}

TLanguage* LanguageStore() { return storePointer.load(); }

void FreeLanguageStore() {
  // The pointer is cleared before the store is destroyed, so a LookupText that starts afterwards
  // finds no store and does nothing.
  storePointer.store(nullptr);
  StoreOwner().reset();
}

void LookupText(std::string_view key, std::string& text) {
  if (TLanguage* store = storePointer.load()) store->LookupText(key, text);
}

std::string LookupText(std::string_view key) {
  std::string text;
  LookupText(key, text);
  return text;
}

// Worked cases: "a\r\nb\n" gives ["a", "b"]; "a\n\nb" gives ["a", "", "b"] because two equal break
// characters are two breaks; an empty text gives no lines, and "\r\n" alone gives one empty line.
std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // a line has started since the last break
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      // A CR LF or LF CR pair is one break.
      if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
      continue;
    }
    line.push_back(c);
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

// Uses the same pairing rule as SplitTextLines: "a\n\rb" becomes "a\nb", while "\r\n\r\n" becomes
// two LFs.
std::string DisplayText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out.push_back('\n');
      if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// Any tag at or below 1, negatives included, gives "DE"; every larger tag gives "EN".
std::string LanguageForMenuTag(int tag) { return tag <= 1 ? "DE" : "EN"; }

void FillLanguageStore(TLanguage& store) {
  // The codes must exist before SetDefaultLanguage, which throws otherwise, and before the
  // builders, whose SetLanguage calls would otherwise fall back to the default.
  store.AddLanguage("DE");
  store.AddLanguage("EN");
  store.SetDefaultLanguage("EN");
  BuildGlobalTexts(store);
  BuildConsoleTexts(store);
}

void SelectLocaleLanguage(TLanguage& store, std::string_view localeCode) {
  // substr keeps up to two characters and does not throw on a shorter code: "DEA" selects "DE",
  // while "FRA" gives "FR", which is not defined, so the default applies.
  store.SetLanguage(localeCode.substr(0, 2));
}

}  // namespace qep
