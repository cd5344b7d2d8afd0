// TQepRecControl: the main window's session recorder. It toggles recording on btQepRec,
// runs the timer TimQepRec that records one picture a second (the window says whose
// picture: its own screen while presenting, the partner's screen as shown while viewing),
// collects the sound of the audio input through the sound gate while the menu's sound
// choice is on, and writes the recording file into the received-files folder when it
// stops, followed by the notice that it was saved.
//
// All of it runs on the UI thread: the timer, the sound and the level events. A tick
// that fails is logged and the recording goes on; a file that cannot be written is shown
// to the user. Without a sound device the recording runs with pictures only and says so
// once per run.
#pragma once

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording/audio_devices.h"
#include "recording/picture_scale.h"
#include "recording/qep_aufz.h"
#include "recording/sound_gate.h"

class QAction;

namespace qep {

class TRbButton;
class TImageList;

class TQepRecControl : public QObject {
  Q_OBJECT

 public:
  // What the recorder asks of its window.
  struct WindowHooks {
    std::function<bool()> Presenting;
    std::function<XrgbPicture()> Picture;  // the picture to record now (may be empty)
    std::function<std::string()> OperatorText;
    std::function<void(int kind, const std::string& textKey)> ShowNotice;
  };

  // `soundOn` is the menu choice meitAufzTonEin. Both outlive the control (same window).
  TQepRecControl(TRbButton& button, QAction& soundOn, WindowHooks hooks, QObject* parent);
  ~TQepRecControl() override;

  void btQepRecClick();
  bool Recording() const { return recorder_ != nullptr; }
  // Switching the viewing direction and ending the session stop a recording as a click does.
  void StopRecording();
  void TimQepRecTimer();

  // The folder the recordings go to; asked for once per run (tests set it first).
  void SetFolder(const std::filesystem::path& folder) { folder_ = folder; }
  const std::filesystem::path& LastFile() const { return lastFile_; }
  TQepAufz* Recorder() { return recorder_.get(); }
  TAudioIn& AudioIn() { return *deAudioIn; }
  bool SoundRunning() const { return soundRunning_; }
  std::size_t CollectedChunks() const { return chunks_.size(); }
  const SoundGate& Gate() const { return gate_; }
  TImageList& Glyphs() { return *imglQepRec; }
  // The file name of a recording started now: folder, "Sitzungsaufzeichung ", the
  // operator, the role word, the time "dd.mm.yy-hh.mm.ss", ".doda".
  std::filesystem::path FileNameNow() const;

  QTimer* TimQepRec = nullptr;
  TAudioIn* deAudioIn = nullptr;
  TImageList* imglQepRec = nullptr;

 private:
  void Start();
  void Stop();
  void RunTick();
  void AudioRecorded(const QByteArray& gsm);
  void DataChanged(int left, int right);
  void ShowIdle();

  TRbButton& button_;
  QAction& soundOn_;
  WindowHooks hooks_;
  std::unique_ptr<TQepAufz> recorder_;
  std::vector<std::unique_ptr<MemoryStream>> chunks_;
  SoundGate gate_;
  std::filesystem::path folder_;
  std::filesystem::path lastFile_;
  bool soundRunning_ = false;
  bool tickFailureLogged_ = false;
};

// The operator's text as it goes into a file name: the path separators become "-".
std::string OperatorForFileName(std::string text);

}  // namespace qep
