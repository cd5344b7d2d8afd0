/*
 * Looks up the German or English wording of a RecordingText: the enumerator's value indexes a
 * fixed table of pairs, and the translation store's current language picks which half is returned.
 */
#include "recording/recording_texts.h"

#include <array>

#include "config/language.h"

namespace qep {

namespace {

struct Pair {
  const char* german;
  const char* english;
};

// Indexed by the enumerator's value, so the entries keep the order of RecordingText, with twelve
// entries for its twelve enumerators.
constexpr std::array<Pair, 12> kTexts = {{
    {"Kein Audiogerät verfügbar:\r\ndie Sitzung wird ohne Ton aufgezeichnet.",
     "No audio device available:\r\nthe session is recorded without sound."},
    {"Die Sitzungsaufzeichnung konnte nicht gespeichert werden.", "The session recording could not be saved."},
    {"Die DODA Datei ist beschädigt.\r\nDie Bilder bis zur beschädigten Stelle können wiedergegeben werden.",
     "The DODA file is damaged.\r\nThe pictures before the damaged part can be played."},
    {"Die DODA Datei kann nicht gelesen werden.", "The DODA file cannot be read."},
    {"Bild %d der Aufzeichnung ist beschädigt und wird übersprungen.",
     "Picture %d of the recording is damaged and is skipped."},
    {"Aufzeichnung laden", "Load recording"},
    {"Aufzeichnung von Beginn wiedergeben", "Replay recording from the beginning"},
    {"Wiedergabe anhalten", "Stop replay"},
    {"Einzelbild", "Single picture"},
    {"Umschalten zwischen standard und schneller Wiedergabe", "Switch between standard and fast replay"},
    {"Schließen", "Close"},
    {"QEP Sitzungsaufzeichungen", "QEP session recordings"},
}};

}  // namespace

std::string RecordingTextOf(RecordingText text) {
  // No range check is made, so the value must be one of the declared enumerators.
  const Pair& pair = kTexts[static_cast<std::size_t>(text)];
  const TLanguage* store = LanguageStore();
  // Only the language code "EN" selects English; any other code, or no store at all, gives German.
  const bool english = store != nullptr && store->CurrentLanguage() == "EN";
  return english ? pair.english : pair.german;
}

}  // namespace qep
