// Texts of recording and playback that the message tables do not hold (their messages for
// a damaged file, a missing sound device, a recording that could not be saved, and the
// English hints of the playback window), in German and English. The language is the
// current one of the translation store; German without a store.
#pragma once

#include <string>

namespace qep {

enum class RecordingText {
  NoSoundDevice,
  SaveFailed,
  FileDamaged,
  FileUnreadable,
  FrameDamaged,  // "%d": the picture's number
  HintLoad,
  HintPlay,
  HintStop,
  HintStep,
  HintFast,
  HintClose,
  FileFilter,
};

std::string RecordingTextOf(RecordingText text);

}  // namespace qep
