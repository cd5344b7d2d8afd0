/*
 * Builds a frameless modal player for recorded sessions and drives playback with single-shot
 * timers instead of loops. LoadFile fills store_ and shows frame 0. btPlayClick and PlayNext chain
 * ShowFrame calls through their done callbacks until the last frame or stop_. ShowFrame sets
 * busy_, takes the picture from sequence_, plays its sound, places the picture and hands back
 * through FinishFrame. The flags busy_, playing_, stop_ and fast_ are shared by all the handlers
 * and decide which clicks are ignored while a frame is in progress.
 */
#include "ui/fm_aufz_qep_rec_wiederg.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "config/language.h"
#include "recording/recording_log.h"
#include "recording/recording_texts.h"
#include "support/log.h"
#include "support/user_report.h"
#include "ui/console_images.h"

namespace qep {

namespace {

constexpr int kHeaderHeight = 44;
constexpr int kPictureTop = 78;
// Places the button row 8 pixels below the bottom edge of the picture area.
constexpr int kButtonTop = kPictureTop + kRecordingHeight + 8;
constexpr std::uint32_t kFrameGrey = 0x909090;

QString Qs(const std::string& text) { return QString::fromStdString(DisplayText(text)); }

// Builds an 8-bit indexed QImage with the strip palette as its colour table. Each row is copied
// separately because QImage scan lines are padded to 32-bit boundaries, so the image memory cannot
// be filled as one block.
QImage ImageOf(const StripImage& picture) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_Indexed8);
  QList<QRgb> colours;
  for (const PaletteEntry& entry : StripPalette()) colours.push_back(qRgb(entry.red, entry.green, entry.blue));
  image.setColorTable(colours);
  for (int y = 0; y < picture.Height(); ++y) {
    std::copy_n(picture.RowFromTop(y), picture.Width(), image.scanLine(y));
  }
  return image;
}

// The buttons' glyphs: drawn, in the accent colour.
QPixmap PlayerGlyph(char kind) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(WinColour(kDesignColourA));
  switch (kind) {
    case 'p':
      p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(14, 8), QPointF(4, 14)}));
      break;
    case 's':
      p.drawRect(QRectF(3, 3, 10, 10));
      break;
    case 'n':
      p.drawPolygon(QPolygonF({QPointF(3, 2), QPointF(11, 8), QPointF(3, 14)}));
      p.drawRect(QRectF(11, 2, 2.5, 12));
      break;
    case 'f':
      p.drawPolygon(QPolygonF({QPointF(1, 3), QPointF(8, 8), QPointF(1, 13)}));
      p.drawPolygon(QPolygonF({QPointF(8, 3), QPointF(15, 8), QPointF(8, 13)}));
      break;
    default:
      p.drawRect(QRectF(2, 10, 12, 4));
      p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(14, 8), QPointF(2, 8)}));
      break;
  }
  return picture;
}

}  // namespace

TFmAufzQepRecWiederg::TFmAufzQepRecWiederg(QWidget* parent, PlaybackTimings timings)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), timings_(timings) {
  setObjectName("FmAufzQepRecWiederg");
  setModal(true);
  setFixedSize(kClientWidth, kClientHeight);

  rbpanFenstRand = new TRbPanel(this);
  rbpanFenstRand->setObjectName("rbpanFenstRand");
  // The bordered panel covers the whole client area, and every other control is its child or
  // grandchild.
  rbpanFenstRand->setGeometry(rect());
  rbpanFenstRand->SetColor(kDefaultPanelColour);
  rbpanFenstRand->SetBorderColor(kFrameGrey);
  rbpanFenstRand->SetBorderWidth(2);

  shHeader = new QWidget(rbpanFenstRand);
  shHeader->setObjectName("shHeader");
  shHeader->setGeometry(2, 2, kClientWidth - 4, kHeaderHeight);
  shHeader->setAutoFillBackground(true);
  QPalette white = shHeader->palette();
  white.setColor(QPalette::Window, Qt::white);
  shHeader->setPalette(white);
  // A left press on the header or on its title starts a window drag. This is how the borderless
  // window is moved (see eventFilter).
  shHeader->installEventFilter(this);

  divUeberschr = new QLabel("Aufgezeichnete Sitzung wiedergeben", shHeader);
  divUeberschr->setObjectName("divUeberschr");
  divUeberschr->setGeometry(40, 10, 500, 24);
  QFont heading = divUeberschr->font();
  heading.setBold(true);
  heading.setPointSizeF(heading.pointSizeF() * 1.2);
  divUeberschr->setFont(heading);
  QPalette dark = divUeberschr->palette();
  dark.setColor(QPalette::WindowText, WinColour(kDesignColourA));
  divUeberschr->setPalette(dark);
  divUeberschr->installEventFilter(this);

  rbtClose = new TRbButton(shHeader);
  rbtClose->setObjectName("rbtClose");
  rbtClose->setGeometry(kClientWidth - 4 - 28, 10, 22, 22);
  rbtClose->SetGlyph(ButtonGlyph(ButtonPicture::Close));
  connect(rbtClose, &QAbstractButton::clicked, this, &TFmAufzQepRecWiederg::rbtCloseClick);

  lbBeginn = new QLabel("...", rbpanFenstRand);
  lbBeginn->setObjectName("lbBeginn");
  lbBeginn->setGeometry(8, kHeaderHeight + 8, 300, 18);
  lbEnde = new QLabel("...", rbpanFenstRand);
  lbEnde->setObjectName("lbEnde");
  lbEnde->setGeometry(kClientWidth - 8 - 300, kHeaderHeight + 8, 300, 18);
  lbEnde->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  pbWiederg = new QProgressBar(rbpanFenstRand);
  pbWiederg->setObjectName("pbWiederg");
  pbWiederg->setGeometry(3, kPictureTop - 8, kRecordingWidth, 6);
  pbWiederg->setTextVisible(false);
  // A range of 0 to 1 keeps the bar empty until a file sets the real frame count.
  pbWiederg->setRange(0, 1);
  pbWiederg->setValue(0);
  pbWiederg->setStyleSheet(QString("QProgressBar { border: none; background: white; }"
                                   "QProgressBar::chunk { background: %1; }")
                               .arg(WinColour(kDesignColourB).name()));

  img32BildWiederg = new QLabel(rbpanFenstRand);
  img32BildWiederg->setObjectName("img32BildWiederg");
  img32BildWiederg->setGeometry(3, kPictureTop, kRecordingWidth, kRecordingHeight);
  img32BildWiederg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  img32BildWiederg->setAutoFillBackground(true);
  QPalette black = img32BildWiederg->palette();
  black.setColor(QPalette::Window, Qt::black);
  img32BildWiederg->setPalette(black);

  btDatLaden = MakeButton("btDatLaden", QRect(8, kButtonTop, 36, 26), {});
  btDatLaden->SetGlyph(PlayerGlyph('l'));
  btPlay = MakeButton("btPlay", QRect(60, kButtonTop, 36, 26), {});
  btPlay->SetGlyph(PlayerGlyph('p'));
  btStop = MakeButton("btStop", QRect(100, kButtonTop, 36, 26), {});
  btStop->SetGlyph(PlayerGlyph('s'));
  btBildVorl = MakeButton("btBildVorl", QRect(140, kButtonTop, 36, 26), {});
  btBildVorl->SetGlyph(PlayerGlyph('n'));
  btSchnVorl = MakeButton("btSchnVorl", QRect(180, kButtonTop, 36, 26), {});
  btSchnVorl->SetGlyph(PlayerGlyph('f'));
  connect(btDatLaden, &QAbstractButton::clicked, this, &TFmAufzQepRecWiederg::btDatLadenClick);
  connect(btPlay, &QAbstractButton::clicked, this, &TFmAufzQepRecWiederg::btPlayClick);
  connect(btStop, &QAbstractButton::clicked, this, &TFmAufzQepRecWiederg::btStopClick);
  connect(btBildVorl, &QAbstractButton::clicked, this, &TFmAufzQepRecWiederg::btBildVorlClick);
  connect(btSchnVorl, &QAbstractButton::clicked, this, &TFmAufzQepRecWiederg::btSchnVorlClick);

  deAudioOut = new TAudioOut(this);
  deAudioOut->setObjectName("deAudioOut");

  // Shows the file dialog and returns the chosen path, or an empty string on cancel. Callers treat
  // an empty result as "do nothing".
  ChooseFile = [this] {
    const std::string filter = RecordingTextOf(RecordingText::FileFilter) + " (*.doda)";
    QFileDialog OpenDialog1(this, divUeberschr->text(), {}, QString::fromStdString(filter));
    OpenDialog1.setObjectName("OpenDialog1");
    OpenDialog1.setFileMode(QFileDialog::ExistingFile);
    OpenDialog1.setOption(QFileDialog::ReadOnly, false);
    OpenDialog1.setSizeGripEnabled(true);
    return OpenDialog1.exec() == QDialog::Accepted && !OpenDialog1.selectedFiles().isEmpty()
               ? OpenDialog1.selectedFiles().front()
               : QString();
  };
  ApplyTexts();
  if (parent != nullptr) {
    // Centres the dialog on the screen that shows the parent, not on the parent window itself.
    move(parent->screen()->geometry().center() - rect().center());
  }
}

// Sets stop_ so that PlayNext would end instead of going on. Timers created with this as context
// are dropped by Qt together with the window.
TFmAufzQepRecWiederg::~TFmAufzQepRecWiederg() { stop_ = true; }

TRbButton* TFmAufzQepRecWiederg::MakeButton(const char* name, const QRect& bounds, const QString& caption) {
  auto* button = new TRbButton(rbpanFenstRand);
  button->setObjectName(name);
  button->setGeometry(bounds);
  button->setText(caption);
  // Hover borders follow the mouse, except on the fast button while fast mode is on. That button
  // keeps kFastBorder, so for example leaving it with fast_ true does not reset it to silver.
  connect(button, &TRbButton::MouseEntered, button, [button, this] {
    if (button != btSchnVorl || !fast_) button->SetBorderColor(kDefaultSelectedBorderColour);
  });
  connect(button, &TRbButton::MouseLeft, button, [button, this] {
    if (button != btSchnVorl || !fast_) button->SetBorderColor(kSilver);
  });
  connect(button, &QAbstractButton::pressed, button, [button] { PressButton(*button); });
  connect(button, &QAbstractButton::released, button, [button] { ReleaseButton(*button); });
  return button;
}

void TFmAufzQepRecWiederg::ApplyTexts() {
  // The translation runs first, so the tooltips set in the loop below override whatever the
  // language store gave these buttons.
  if (const TLanguage* store = LanguageStore()) store->TranslateForm(*this);
  const std::pair<TRbButton*, RecordingText> hints[] = {
      {btDatLaden, RecordingText::HintLoad}, {btPlay, RecordingText::HintPlay},
      {btStop, RecordingText::HintStop},     {btBildVorl, RecordingText::HintStep},
      {btSchnVorl, RecordingText::HintFast}, {rbtClose, RecordingText::HintClose},
  };
  for (const auto& [button, text] : hints) button->setToolTip(Qs(RecordingTextOf(text)));
}

bool TFmAufzQepRecWiederg::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == shHeader || watched == divUeberschr) && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The press is consumed so the label and header never see it.
    DragWindow(*this);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFmAufzQepRecWiederg::closeEvent(QCloseEvent* event) {
  // stop_ makes PlayNext end at its next check. A frame already in its timers still finishes, but
  // without sound.
  stop_ = true;
  deAudioOut->Stop();
  QDialog::closeEvent(event);
}

// --- loading --------------------------------------------------------------------------

void TFmAufzQepRecWiederg::btDatLadenClick() {
  const QString name = ChooseFile ? ChooseFile() : QString();
  if (!name.isEmpty()) LoadFile(name);
}

void TFmAufzQepRecWiederg::LoadFile(const QString& name) {
  // Loading during a frame or a playback is ignored, because the timer callbacks still refer to
  // the current store_ and sequence_.
  if (name.isEmpty() || busy_ || playing_) return;
  // The file name is set before the extension test, so the start and end labels below are
  // refreshed for any name.
  store_.SetFileName(std::filesystem::path(name.toStdString()));
  // Compares the last four characters without regard to case, so "x.DODA" loads too.
  if (name.right(4).toLower() == "doda") {
    pbWiederg->setValue(0);
    // index_ stays -1 while frame 0 is shown after loading. btBildVorlClick relies on this.
    index_ = -1;
    sequence_.Restart();
    // Arms the one-per-file message about damaged pictures again.
    damageSaid_ = false;
    const bool complete = store_.LoadFromFile();
    if (!complete) {
      LogWarning(logcat::kRecording, "recording " + name.toStdString() + " not loaded completely: " +
                                         store_.LoadDetail());
      // A wrong version has said so already.
      if (store_.LoadProblem() != DodaLoadProblem::WrongVersion) {
        // Only an unreadable file gets its own text; every other problem apart from a wrong
        // version is reported as a damaged file.
        const RecordingText text = store_.LoadProblem() == DodaLoadProblem::Unreadable ? RecordingText::FileUnreadable
                                                                                        : RecordingText::FileDamaged;
        ShowMessageBox(LookupText("GlMessBox104"), RecordingTextOf(text) + "\r\n[" + store_.LoadDetail() + "]",
                       MessageBoxIcon::Information);
      }
    }
    if (!store_.Frames.empty()) {
      // The frames before a damage stay playable.
      pbWiederg->setMaximum(int(store_.Frames.size()));
      // The no-op callback ends the chain after this one frame.
      ShowFrame(0, [] {});
    }
  }
  lbBeginn->setText(Qs(store_.StartedAtText().empty() ? "..." : store_.StartedAtText()));
  lbEnde->setText(Qs(store_.EndedAtText().empty() ? "..." : store_.EndedAtText()));
}

// --- showing a frame ------------------------------------------------------------------

void TFmAufzQepRecWiederg::ShowFrame(int k, std::function<void()> done) {
  // busy_ stays set until FinishFrame, so loading, playing and stepping are refused while the
  // timers run.
  busy_ = true;
  // Cleared before sequence_.Picture(k), so PlaySound sees only what has been gathered since then
  // for frame k.
  store_.PlaybackAudio.Clear();
  const StripImage* picture = nullptr;
  try {
    picture = sequence_.Picture(k);
  } catch (const std::exception& failure) {
    // Frames are numbered from 1 in the log and in the message. picture stays null, so the view
    // keeps its last image.
    LogWarning(logcat::kRecording, "picture " + std::to_string(k + 1) + " skipped: " + failure.what());
    if (!damageSaid_) {
      damageSaid_ = true;
      std::string text = RecordingTextOf(RecordingText::FrameDamaged);
      // The 1-based frame number is put where %d stands in the text.
      text.replace(text.find("%d"), 2, std::to_string(k + 1));
      ShowMessageBox(LookupText("GlMessBox104"), text + "\r\n[" + failure.what() + "]", MessageBoxIcon::Information);
    }
  }
  // The picture is put into the view from the sequence when its time comes; nothing
  // else moves the sequence while this frame is shown (busy_).
  if (fast_) {
    // Fast mode plays no sound and takes FastPictureMs per frame, 250 ms with the defaults.
    PutPicture(picture);
    QTimer::singleShot(timings_.FastPictureMs, this, [this, k, done] { FinishFrame(k, done); });
    return;
  }
  PlaySound();
  // At recording speed the sound starts first, and the picture follows SoundLeadMs later. With the
  // defaults a frame takes 800 + 300 = 1100 ms.
  QTimer::singleShot(timings_.SoundLeadMs, this, [this, k, done, picture] {
    PutPicture(picture);
    QTimer::singleShot(timings_.AfterPictureMs, this, [this, k, done] { FinishFrame(k, done); });
  });
}

void TFmAufzQepRecWiederg::PutPicture(const StripImage* picture) {
  if (!picture) return;  // a missing picture leaves the view as it is
  img32BildWiederg->setPixmap(QPixmap::fromImage(ImageOf(*picture)));
}

void TFmAufzQepRecWiederg::PlaySound() {
  // Fewer than 10 bytes are treated as no sound for this frame.
  if (store_.PlaybackAudio.Size() < 10) return;
  std::span<const std::uint8_t> sound = store_.PlaybackAudio.Bytes();
  if (sound.size() > kSoundBufferBytes) {
    LogInfo(logcat::kRecording, "sound of a picture longer than the buffer: " +
                                    std::to_string(sound.size() - kSoundBufferBytes) + " bytes dropped");
    // Example: 40000 bytes leave the first 32768 to play and log 7232 dropped.
    sound = sound.first(kSoundBufferBytes);
  }
  // Only sound that the output accepted is counted in SoundBytesPlayed.
  if (deAudioOut->Play(sound)) soundBytes_ += sound.size();
}

void TFmAufzQepRecWiederg::FinishFrame(int k, const std::function<void()>& done) {
  pbWiederg->setValue(k + 1);
  // busy_ is cleared before done runs, so done can start the next frame at once.
  busy_ = false;
  done();
}

// --- playing --------------------------------------------------------------------------

void TFmAufzQepRecWiederg::btPlayClick() {
  if (busy_ || playing_ || store_.Frames.empty()) return;
  index_ = -1;
  // Example: 5 frames give playMaximum_ 4, and index_ then runs 0 to 4. The std::max keeps a range
  // of at least 0 to 1 for a single frame.
  playMaximum_ = int(store_.Frames.size()) - 1;
  pbWiederg->setMaximum(std::max(1, playMaximum_));
  pbWiederg->setValue(0);
  // Clears a stop left over from an earlier stop, step or close request.
  stop_ = false;
  playing_ = true;
  // Playing starts again from the first picture, which is whole.
  sequence_.Restart();
  PlayNext();
}

void TFmAufzQepRecWiederg::PlayNext() {
  // stop_ is checked only between frames, so Stop takes effect after the current frame ends.
  if (stop_ || index_ >= playMaximum_) {
    playing_ = false;
    return;
  }
  ++index_;
  ShowFrame(index_, [this] {
    // On the last frame, FinishFrame's k + 1 lies beyond playMaximum_, and QProgressBar ignores
    // values outside its range. This line fills the bar instead.
    if (index_ == playMaximum_) pbWiederg->setValue(pbWiederg->maximum());
    PlayNext();
  });
}

void TFmAufzQepRecWiederg::btStopClick() { stop_ = true; }

void TFmAufzQepRecWiederg::btBildVorlClick() {
  if (store_.Frames.empty()) return;
  // A step also ends a running playback after its current frame. The busy_ test below then refuses
  // the step itself.
  stop_ = true;
  // Stepping stops at the last frame, and nothing happens while a frame is in progress.
  if (busy_ || index_ >= int(store_.Frames.size()) - 1) return;
  if (index_ == -1) index_ = 0;  // frame 0 is on display after loading
  ++index_;
  ShowFrame(index_, [] {});
}

void TFmAufzQepRecWiederg::btSchnVorlClick() {
  // The new mode applies from the next ShowFrame on; a frame already in its timers finishes in the
  // old mode. The border colour shows the mode.
  fast_ = !fast_;
  btSchnVorl->SetBorderColor(fast_ ? kFastBorder : kSilver);
}

void TFmAufzQepRecWiederg::rbtCloseClick() {
  stop_ = true;
  close();
}

}  // namespace qep
