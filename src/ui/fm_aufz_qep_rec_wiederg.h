// TFmAufzQepRecWiederg: the playback window of session recordings. It loads a recording
// file chosen in an open dialog and shows it picture by picture with its sound: from the
// beginning at recording speed (the sound of a picture starts 800 ms before the picture
// shows, 300 ms pass after it) or fast (250 ms a picture, no sound), stops, and steps one
// picture forward. Borderless and skinned, client area 806 by 712, dragged by its
// header; modal, created for one use.
//
// Playing runs on timers, so the window stays responsive without nested event loops.
// A damaged file plays what is before the damage and says what was wrong; a picture that
// cannot be rebuilt is skipped (once said) and the pictures that depend on it wait for
// the next whole picture.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>

#include <functional>
#include <memory>

#include "recording/audio_devices.h"
#include "recording/qep_aufz.h"
#include "ui/skin.h"

namespace qep {

// Waits of playing; the defaults are the product's, tests shorten them.
struct PlaybackTimings {
  int SoundLeadMs = 800;
  int AfterPictureMs = 300;
  int FastPictureMs = 250;
};

class TFmAufzQepRecWiederg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 806;
  static constexpr int kClientHeight = 712;
  // The sound of one picture is played from a buffer of this size (about 20 seconds);
  // sound beyond it is dropped.
  static constexpr std::size_t kSoundBufferBytes = 32768;
  static constexpr std::uint32_t kFastBorder = 0xEA8500;

  explicit TFmAufzQepRecWiederg(QWidget* parent = nullptr, PlaybackTimings timings = {});
  ~TFmAufzQepRecWiederg() override;

  // Event handlers (public so tests drive them as a click would).
  void btDatLadenClick();
  void btPlayClick();
  void btStopClick();
  void btBildVorlClick();
  void btSchnVorlClick();
  void rbtCloseClick();
  // Loads a file as the open dialog's choice would.
  void LoadFile(const QString& name);

  // The open dialog, replaceable so that nothing waits for a user (tests).
  std::function<QString()> ChooseFile;

  TQepAufz& Store() { return store_; }
  int CurrentIndex() const { return index_; }
  bool FastMode() const { return fast_; }
  bool Playing() const { return playing_; }
  bool Busy() const { return busy_; }
  // The 8-bit picture on display (null before the first).
  const StripImage* Shown() const { return sequence_.Shown(); }
  TAudioOut& AudioOut() { return *deAudioOut; }
  // GSM bytes handed to the audio output.
  std::size_t SoundBytesPlayed() const { return soundBytes_; }

  TRbPanel* rbpanFenstRand = nullptr;
  QWidget* shHeader = nullptr;
  QLabel* divUeberschr = nullptr;
  QProgressBar* pbWiederg = nullptr;
  QLabel* lbBeginn = nullptr;
  QLabel* lbEnde = nullptr;
  QLabel* img32BildWiederg = nullptr;
  TRbButton* btDatLaden = nullptr;
  TRbButton* btPlay = nullptr;
  TRbButton* btStop = nullptr;
  TRbButton* btBildVorl = nullptr;
  TRbButton* btSchnVorl = nullptr;
  TRbButton* rbtClose = nullptr;
  TAudioOut* deAudioOut = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  TRbButton* MakeButton(const char* name, const QRect& bounds, const QString& caption);
  // Shows frame k, then calls `done`.
  void ShowFrame(int k, std::function<void()> done);
  void PutPicture(const StripImage* picture);
  void PlaySound();
  void FinishFrame(int k, const std::function<void()>& done);
  void PlayNext();
  void ApplyTexts();

  PlaybackTimings timings_;
  TQepAufz store_;
  TFrameSequence sequence_{store_};
  int index_ = -1;
  int playMaximum_ = 0;
  bool fast_ = false;
  bool stop_ = false;
  bool playing_ = false;
  bool busy_ = false;
  bool damageSaid_ = false;    // one message per loaded file
  std::size_t soundBytes_ = 0;
};

}  // namespace qep
