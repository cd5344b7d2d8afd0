/*
 * Provides the window where the operator reads and writes the current session's partner name and
 * notes. Open stores the relay endpoint and session id, clears the fields and starts a single-shot
 * timer. The timer runs the Load coroutine, which fetches and splits the stored text on a worker.
 * The fields and the loaded_ flag stay hidden and false until Load has finished. Only after that
 * does the save button run Save, which joins both fields and reports the server's answer in the
 * status label.
 */
#include "ui/fm_sitz_komm.h"

#include <QKeyEvent>

#include "config/language.h"
#include "protocol/operator_services.h"
#include "support/log.h"

namespace qep {

namespace {

constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kSavedColour = 0xEA8500;

QString U(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TFmSitzKomm::TFmSitzKomm(const AccentColours& accents, QWidget* parent, ProtocolWindowTimings timings)
    : TMonitorCustomForm(accents, parent, "FmSitzKomm", kWidth, kHeight), timings_(timings) {
  // The window stays on top but is not modal, so the operator can keep working in other windows
  // while it is open.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setModal(false);
  divUeberschr->setText(U("Protokoll dieser Sitzung verfassen"));
  QWidget* frame = Frame();
  lbPartner = new QLabel(U("Partner"), frame);
  lbPartner->setObjectName("lbPartner");
  lbPartner->setGeometry(16, 64, 200, 16);
  edSitzPartner = new QLineEdit(frame);
  edSitzPartner->setObjectName("edSitzPartner");
  edSitzPartner->setGeometry(16, 82, 450, 20);
  edSitzPartner->setFrame(false);
  edSitzPartner->setMaxLength(200);
  lbUebMemo = new QLabel(U("Bemerkungen zu dieser Sitzung"), frame);
  lbUebMemo->setObjectName("lbUebMemo");
  lbUebMemo->setGeometry(16, 112, 300, 16);
  meSitzKomm = new QPlainTextEdit(frame);
  meSitzKomm->setObjectName("meSitzKomm");
  meSitzKomm->setGeometry(16, 130, 450, 140);
  meSitzKomm->setLineWrapMode(QPlainTextEdit::NoWrap);
  meSitzKomm->setFrameShape(QFrame::NoFrame);
  lbStatus = new QLabel(frame);
  lbStatus->setObjectName("lbStatus");
  lbStatus->setGeometry(16, 290, 300, 18);
  btSpeichern = new TRbButton(frame);
  btSpeichern->setObjectName("btSpeichern");
  btSpeichern->setGeometry(346, 286, 120, 26);
  btSpeichern->setText(U("Speichern"));
  btSpeichern->setFocusPolicy(Qt::StrongFocus);
  // Both the button and the partner edit route their events through eventFilter, so Enter in
  // either of them can trigger a save.
  btSpeichern->installEventFilter(this);
  edSitzPartner->installEventFilter(this);
  FinishSkin();  // the partner edit gets its frame there; the memo gets shMemo
  shMemo = new TShape(frame);
  shMemo->setObjectName("shMemo");
  shMemo->Surround(*meSitzKomm, 2, 2, 2, 2);
  BindButton(*btSpeichern);
  connect(btSpeichern, &QAbstractButton::clicked, this, &TFmSitzKomm::btSpeichernClick);
  // Both editors stay hidden until Load has put the stored text in and shown them, so nothing can
  // be typed before the load.
  edSitzPartner->hide();
  meSitzKomm->hide();

  TimStart = new QTimer(this);
  TimStart->setObjectName("TimStart");
  // The first load starts twice the status pause after Open; with the default timings this is 500
  // ms.
  TimStart->setInterval(timings_.StatusMs * 2);
  TimStart->setSingleShot(true);
  // The lambda calls Load afresh on each timeout, so every Open gets a new coroutine under
  // loadSlot_.
  connect(TimStart, &QTimer::timeout, this, [this] { StartSequence(Load(), scope_, &loadSlot_); });
}

void TFmSitzKomm::Open(const RelayEndpoint& relay, const std::string& sessionId) {
  relay_ = relay;
  sessionId_ = sessionId;
  // Cleared so that a save cannot run until the load for this session has finished.
  loaded_ = false;
  if (TLanguage* store = LanguageStore()) store->TranslateForm(*this);
  edSitzPartner->clear();
  meSitzKomm->clear();
  SetStatus("", 0x000000);
  show();
  raise();
  TimStart->start();
}

void TFmSitzKomm::SetStatus(const std::string& text, std::uint32_t colour) {
  lbStatus->setText(U(text));
  QPalette palette = lbStatus->palette();
  // Labels paint their text with the WindowText role, so only that colour is replaced on a copy of
  // the label's palette.
  palette.setColor(QPalette::WindowText, WinColour(colour));
  lbStatus->setPalette(palette);
}

UiTask<> TFmSitzKomm::Load() {
  SetStatus(LookupText("SitzKomm105"), 0x000000);
  co_await Delay(timings_.StatusMs);
  // Captures copies of the endpoint and id, so the worker never reads the members while they are
  // in use.
  auto load = [relay = relay_, id = sessionId_] { return LoadSessionProtocol(relay, id); };
  try {
    const std::string text = co_await OnWorker(std::move(load));
    // When the text cannot be split, the fields keep the empty values that Open gave them.
    if (const auto protocol = protocol::SplitSessionProtocol(text)) {
      edSitzPartner->setText(U(protocol->Partner));
      meSitzKomm->setPlainText(U(protocol->Notes));
    }
    SetStatus("...", 0x000000);
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("session protocol not loaded: ") + failure.what());
    SetStatus(LookupText("SitzKomm106") + ": [" + failure.what() + "]", 0x000000);
  }
  co_await Delay(timings_.StatusMs);
  edSitzPartner->show();
  meSitzKomm->show();
  // Focus goes to the first thing still to fill in: the partner edit when no partner is known,
  // otherwise the notes.
  if (edSitzPartner->text().isEmpty()) {
    edSitzPartner->setFocus();
  } else {
    meSitzKomm->setFocus();
  }
  // Also set after a failed load, so the user can still save what they type.
  loaded_ = true;
}

void TFmSitzKomm::btSpeichernClick() {
  if (!loaded_) return;  // nothing to save before the stored text is there
  StartSequence(Save(), scope_, &saveSlot_);
}

UiTask<> TFmSitzKomm::Save() {
  // The memo's lines travel with CR LF, as the stored protocols always did.
  std::string notes = meSitzKomm->toPlainText().toStdString();
  // Each LF gets a CR in front of it, so "a\nb" becomes "a\r\nb".
  std::string withCrLf;
  for (char c : notes) {
    if (c == '\n') withCrLf += '\r';
    withCrLf += c;
  }
  const std::string text = protocol::JoinSessionProtocol({edSitzPartner->text().toStdString(), withCrLf});
  SetStatus(LookupText("SitzKomm100"), 0x000000);
  co_await Delay(timings_.StatusMs);
  auto save = [relay = relay_, id = sessionId_, text] { return SaveSessionProtocol(relay, id, text); };
  std::string answer;
  try {
    // If the worker throws, answer stays empty and still goes through the parsing below.
    answer = co_await OnWorker(std::move(save));
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("session protocol not saved: ") + failure.what());
  }
  switch (protocol::ParseProtocolSaveResult(answer)) {
    case protocol::ProtocolSaveResult::Saved:
      SetStatus(LookupText("SitzKomm101"), kSavedColour);
      // On success the window closes by itself after the saved-message pause.
      co_await Delay(timings_.SavedCloseMs);
      hide();
      co_return;
    case protocol::ProtocolSaveResult::NotSaved:
      SetStatus(LookupText("SitzKomm102"), kRed);
      break;
    case protocol::ProtocolSaveResult::NotSetUp:
      SetStatus(LookupText("SitzKomm103"), kRed);
      break;
    case protocol::ProtocolSaveResult::NotEntitled:
      SetStatus(LookupText("SitzKomm104"), kRed);
      break;
    case protocol::ProtocolSaveResult::Other:
      // No answer at all (the server out of reach) is a failure the user must see.
      SetStatus(LookupText(answer.empty() ? "SitzKomm102" : "SitzKomm100"), answer.empty() ? kRed : 0x000000);
      co_return;
  }
  // Refusals stay readable for RefusedMs; nothing else happens after that pause.
  co_await Delay(timings_.RefusedMs);
}

bool TFmSitzKomm::eventFilter(QObject* watched, QEvent* event) {
  // When TakeEnter consumes the event, the base filter is skipped.
  if (TakeEnter(watched, event, *btSpeichern, [this] { btSpeichernClick(); })) return true;
  return TMonitorCustomForm::eventFilter(watched, event);
}

void TFmSitzKomm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();  // without saving
    return;
  }
  // Swallowed so that Return and Enter never reach the base form's key handling.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;  // no default button
  TMonitorCustomForm::keyPressEvent(event);
}

}  // namespace qep
