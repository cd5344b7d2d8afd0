#include "ui/qep_rec_control.h"

#include <QAction>
#include <QDateTime>
#include <QLocale>
#include <QPainter>

#include <algorithm>

#include "config/language.h"
#include "recording/recording_log.h"
#include "recording/recording_texts.h"
#include "support/log.h"
#include "support/user_report.h"
#include "ui/console_images.h"
#include "ui/fm_akt_schirm_oper.h"
#include "ui/skin.h"

namespace qep {

namespace {

constexpr int kTickMs = 1000;
constexpr int kSoundBufferBytes = kPcmBytesPerSecond / 8;  // an eighth of a second

// Picture 1 of the recorder's glyphs: the record mark lit up in red while recording.
QPixmap RecordingActiveGlyph() {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 0, 0), 1));
  p.setBrush(QColor(220, 20, 20));
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  return picture;
}

// The user's regional short date and long time, as the header of the file keeps them.
std::string LocalDateTimeText() {
  const QLocale locale = QLocale::system();
  const QDateTime now = QDateTime::currentDateTime();
  return (locale.toString(now.date(), QLocale::ShortFormat) + " " + locale.toString(now.time(), QLocale::LongFormat))
      .toStdString();
}

}  // namespace

std::string OperatorForFileName(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '-');
  std::replace(text.begin(), text.end(), '/', '-');  // the folder separator of this system
  return text;
}

TQepRecControl::TQepRecControl(TRbButton& button, QAction& soundOn, WindowHooks hooks, QObject* parent)
    : QObject(parent), button_(button), soundOn_(soundOn), hooks_(std::move(hooks)) {
  setObjectName("QepRecControl");
  TimQepRec = new QTimer(this);
  TimQepRec->setObjectName("TimQepRec");
  TimQepRec->setInterval(kTickMs);
  TimQepRec->setSingleShot(true);  // started again after each tick: slow ticks lower the rate
  connect(TimQepRec, &QTimer::timeout, this, &TQepRecControl::TimQepRecTimer);
  deAudioIn = new TAudioIn(this);
  deAudioIn->setObjectName("deAudioIn");
  connect(deAudioIn, &TAudioIn::DataChanged, this, &TQepRecControl::DataChanged);
  connect(deAudioIn, &TAudioIn::AudioRecorded, this, &TQepRecControl::AudioRecorded);
  imglQepRec = new TImageList(this);
  imglQepRec->setObjectName("imglQepRec");
  imglQepRec->Images = {ButtonGlyph(ButtonPicture::Record), RecordingActiveGlyph()};
  connect(&button_, &QAbstractButton::clicked, this, &TQepRecControl::btQepRecClick);
  ShowIdle();
}

TQepRecControl::~TQepRecControl() {
  // A recording still running when the window goes is written, not lost. The window is
  // half gone here, so nothing of it is asked for (its TearingDown normally stopped the
  // recording already, with the last picture and the notice).
  if (!recorder_) return;
  TimQepRec->stop();
  try {
    recorder_->SaveToFile();
  } catch (const std::exception& failure) {
    LogError(logcat::kRecording, std::string("recording not saved at exit: ") + failure.what());
  }
}

void TQepRecControl::ShowIdle() {
  button_.setToolTip(QString::fromStdString(DisplayText(LookupText("cobtQepRecHintEinschalten"))));
  button_.SetGlyph(imglQepRec->At(0));
}

std::filesystem::path TQepRecControl::FileNameNow() const {
  const std::string role = LookupText(hooks_.Presenting() ? "coPraesentation" : "coOperation");
  const std::string time = QDateTime::currentDateTime().toString("dd.MM.yy-hh.mm.ss").toStdString();
  const std::string name =
      "Sitzungsaufzeichung " + OperatorForFileName(hooks_.OperatorText()) + " " + role + " " + time + ".doda";
  return folder_ / std::filesystem::u8path(name);
}

void TQepRecControl::btQepRecClick() {
  try {
    if (Recording()) {
      Stop();
    } else {
      Start();
    }
  } catch (const std::exception& failure) {
    // Only a failure to create the recorder or to start the timer gets here.
    LogError(logcat::kRecording, std::string("recording could not be switched: ") + failure.what());
  }
}

void TQepRecControl::StopRecording() {
  if (Recording()) Stop();
}

void TQepRecControl::Start() {
  if (folder_.empty()) folder_ = std::filesystem::u8path(ReceivedFilesFolderPath());
  recorder_ = std::make_unique<TQepAufz>();
  recorder_->Clock = LocalDateTimeText;
  recorder_->SetFileName(FileNameNow());
  chunks_.clear();
  gate_.Reset();
  soundRunning_ = false;
  if (soundOn_.isChecked()) {
    deAudioIn->Stop();
    soundRunning_ = deAudioIn->Start(kSoundBufferBytes);
    static bool noSoundSaid = false;  // once per run
    if (!soundRunning_ && !noSoundSaid) {
      noSoundSaid = true;
      ShowMessageBox(LookupText("GlMessBox104"), RecordingTextOf(RecordingText::NoSoundDevice),
                     MessageBoxIcon::Information);
    }
  }
  button_.setToolTip(QString::fromStdString(DisplayText(LookupText("cobtQepRecHintAktiv"))));
  button_.SetGlyph(imglQepRec->At(1));
  LogInfo(logcat::kRecording, "recording to " + recorder_->FileName.string() +
                                  (soundRunning_ ? " with sound" : " without sound"));
  TimQepRec->start();
}

void TQepRecControl::TimQepRecTimer() {
  if (!recorder_) return;
  RunTick();
  if (recorder_) TimQepRec->start();
}

void TQepRecControl::RunTick() {
  try {
    recorder_->SourceImage = hooks_.Picture();
    for (auto& chunk : chunks_) recorder_->PendingAudio.push_back(std::move(chunk));
    chunks_.clear();
    recorder_->RecordFrame();
  } catch (const std::exception& failure) {
    // The next tick tries again; the frames recorded so far are kept.
    if (!tickFailureLogged_) LogError(logcat::kRecording, std::string("picture not recorded: ") + failure.what());
    tickFailureLogged_ = true;
  }
}

void TQepRecControl::Stop() {
  TimQepRec->stop();
  if (soundRunning_) deAudioIn->Stop();  // hands over the sound of the last buffer
  soundRunning_ = false;
  RunTick();
  std::unique_ptr<TQepAufz> recorder = std::move(recorder_);
  ShowIdle();
  chunks_.clear();
  try {
    recorder->SaveToFile();
    lastFile_ = recorder->FileName;
    LogInfo(logcat::kRecording, "recording saved: " + lastFile_.string() + ", " +
                                    std::to_string(recorder->FrameCount) + " pictures");
  } catch (const std::exception& failure) {
    LogError(logcat::kRecording, std::string("recording not saved: ") + failure.what());
    ShowMessageBox(LookupText("GlMessBox104"),
                   RecordingTextOf(RecordingText::SaveFailed) + "\r\n[" + failure.what() + "]",
                   MessageBoxIcon::Warning);
    return;
  }
  if (hooks_.ShowNotice) hooks_.ShowNotice(7, "Meld104");
}

void TQepRecControl::DataChanged(int left, int right) { gate_.Level(left, right); }

void TQepRecControl::AudioRecorded(const QByteArray& gsm) {
  if (!Recording() || !gate_.Keeps(std::size_t(gsm.size()))) return;
  chunks_.push_back(std::make_unique<MemoryStream>(std::string_view(gsm.constData(), std::size_t(gsm.size()))));
}

}  // namespace qep
