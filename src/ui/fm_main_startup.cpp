// The main window's first show (languages, process count, customisation block,
// recolouring, stored choices) and the start-up sequence TimStartOps: the fast-port
// search, the connection test and the operator list, run as a coroutine whose requests go
// to relay workers; the server switch starts it again.
#include "ui/fm_main.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTimer>

#include <atomic>

#include "config/language.h"
#include "config/locale_language.h"
#include "config/qt_translations.h"
#include "config/registry_settings.h"
#include "crypto/crypt_rijndael.h"
#include "platform/backend/platform_factory.h"
#include "platform/process_counter.h"
#include "platform/services/keyboard_state.h"
#include "session/fast_channel_probe.h"
#include "support/customisation_block.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/utilities.h"
#include "transport/proxy_definition.h"
#include "transport/relay_commands.h"
#include "ui/click_image.h"
#include "ui/console_images.h"
#include "ui/fm_main_shared.h"
#include "ui/fm_qep_srv_waehlen.h"
#include "ui/message_box.h"

namespace qep {

using namespace fm_main;

namespace {

// Runs the main window's first show and the start-up sequence that finds the relay server and its
// operator list. showEvent hands the first show to FirstShow, which sets the language, process
// number, stored conference and session choices and reads the customisation block; unless that
// block presets the operator list or the console joins, it starts TimStartOps. TimStartOpsTimer
// runs StartupSequence as a coroutine in startupSlot_: a fast-channel probe, a connection test on
// a worker, then the operator list loaded on a worker, with probeAbort_ checked between steps. The
// server button and SearchTypedServer start the same sequence again, but only while none runs and
// the session is idle. StatusLabelAdapter lets ShowVersion write into a QLabel through the
// LabelControl interface.
class StatusLabelAdapter : public LabelControl {
 public:
  explicit StatusLabelAdapter(QLabel& label) : label_(label) {}
  void SetCaption(const std::string& text) override { label_.setText(Q(text)); }
  void SetHint(const std::string& text) override { label_.setToolTip(Q(text)); }

 private:
  // Held by reference, so the adapter must not outlive the label; FirstShow uses it only within
  // its own scope.
  QLabel& label_;
};

}  // namespace

void TFmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Making the window topmost during the first show shows it again: that show is no
  // first one (a conference copy would otherwise start its session twice).
  if (shownOnce_ || firstShowStarted_) return;
  // Set before FirstShow runs, so a show triggered from inside it (such as SetTopmost) returns at
  // once; shownOnce_ covers every show after FirstShow.
  firstShowStarted_ = true;
  FirstShow();
}

void TFmMain::FirstShow() {
  // Languages and message tables first: everything after this shows texts.
  TLanguage* store = LanguageStore();
  // The store is created only when absent and filled only when it holds no languages, so an
  // existing store is reused as it stands.
  if (!store) store = &CreateLanguageStore();
  if (store->Languages().empty()) FillLanguageStore(*store);
  // A locale given on the command line overrides the system's.
  const std::string locale = options_.LocaleCode ? *options_.LocaleCode : LocaleLanguageCode();
  ShowLanguageFlag(*ImgLangFahne, flags_, locale);
  SelectLocaleLanguage(*store, locale);
  // The stored language choice is applied after the locale's, so it wins over it.
  RestoreLanguageChoice();
  UseQtTranslations(store->CurrentLanguage());

  StatusLabelAdapter version(*lbVersion);
  ShowVersion(version);
  // The caption ShowVersion wrote is replaced at once by kVersionCaption; only the hint it set
  // stays.
  lbVersion->setText(QString::fromUtf8(kVersionCaption.data(), static_cast<int>(kVersionCaption.size())));

  // The full panel gives the window its size.
  ShowFullPanel();
  // The size is read after ShowFullPanel, so the window fits the full panel rather than the
  // compact one.
  resize(rbPanQepModul->size());

  // Which console of this desktop this is; the first one makes a new operator identifier
  // (a partner process opens no room and needs none).
  const int count = ProcessNumberOf(static_cast<std::uint32_t>(winId()), options_.Join);
  session_->ProcessNumber = count;
  if (count == 1 && !options_.Join) {
    // The identifier is the seconds since midnight as decimal text, passed through ToHex.
    session_->OperatorId = ToHex(std::to_string(SecondsSinceMidnight()));
    try {
      // A failed write is only logged; the identifier still lives in the session for this run.
      WriteRegText("OperatorID", session_->OperatorId);
    } catch (const std::exception& failure) {
      LogWarning(logcat::kUi, std::string("operator id not saved: ") + failure.what());
    }
  }
  cboxBetreuer->view()->setMinimumWidth(150);
  img32ViewerSchrm->setCursor(cursor99_);

  // A further console of a running conference keeps the conference mode; any other
  // run clears it.
  try {
    if (ReadRegFlag("BlickRichtungGew", false)) {
      // Only the exact text "True" keeps the mode, and count > 1 means this is not the desktop's
      // first console.
      if (count > 1 && ReadRegText("MultiPresModus") == "True") {
        meitWebKonEinr->setChecked(true);
        session_->ConferenceFlag = true;
      } else {
        WriteRegText("MultiPresModus", "False");
      }
    } else {
      WriteRegText("MultiPresModus", "False");
    }
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("conference mode not read or saved: ") + failure.what());
  }

  ReadCustomisation();
  // Started only after ReadCustomisation, because that call decides operatorListPreset_.
  if (!operatorListPreset_ && !options_.Join) TimStartOps->start();

  // A branded console shows its operator's name and advertising panel.
  if (rbPanQepModul->Color() != kDefaultPanelColour) {
    ImgQepSchr->hide();
    lbOperMod->move(182, 6);
    lbOperMod->show();
    // The caption "..." counts as no advertising text, so the panel stays hidden.
    if (panWerbBetr->Caption() != "...") panWerbBetr->show();
    panWerbQep->SetCaption("powered by " + QString::fromUtf8(kProductDomain.data()));
  }

  // Server address: the block's primary server, then the stored last server, then the
  // command line.
  if (!primaryServer_.empty()) edServer->setText(QString::fromStdString(primaryServer_));
  // LoadLastServer receives the field's current text as its argument.
  edServer->setText(QString::fromStdString(LoadLastServer(edServer->text().toStdString())));
  // Each later source overwrites the earlier one, so a server given on the command line wins.
  if (options_.Server) edServer->setText(QString::fromStdString(*options_.Server));
  if (options_.Port) edPort->setText(QString::fromStdString(*options_.Port));
  if (options_.FastPort) edQEPSpeedPort->setText(QString::fromStdString(*options_.FastPort));
  // The session gets the final values before any search reads them.
  session_->SetServer(edServer->text().toStdString(), edPort->text().toStdString(),
                      edQEPSpeedPort->text().toStdString());

  store->TranslateForm(*this);
  SetStartHint();

  if (meitWebKonEinr->isChecked()) SetTopmost(true);

  // The session mode of the last run.
  const int mode = SessionModeFromText(ReadRegText("LetzterSitzungsModus"));
  rbtnsSitzmodus(mode);
  if (mode == kModePresent) {
    // A stored "0" means true colour; any other stored text selects 256 colours.
    if (ReadRegText("SitzTrueColor") == "0")
      meitTrueColor->setChecked(true);
    else
      meit256->setChecked(true);
    ShowTrueColourMark(meitTrueColor->isChecked());
  }
  // With a preset operator list the start-up sequence never runs; the controls become
  // usable here instead.
  if (operatorListPreset_) {
    EnableStartControls();
    btIpPortSrv->setEnabled(true);
  }

  // Set before the participant handling below, so a show caused by its message box counts as a
  // later show.
  shownOnce_ = true;
  try {
    // Null when no participant argument was given; a ConversionError while reading it resets the
    // number to 0 and shows the error's text.
    const std::string* argument = options_.ParticipantArgument ? &*options_.ParticipantArgument : nullptr;
    participantNumber_ = ParticipantNumberFromArgument(argument);
    session_->ParticipantNumber = participantNumber_;
    try {
      // Written on every successful read, whatever the number is.
      WriteRegText("SchirmWebkonfVollstSenden", "-1");
    } catch (const std::exception& failure) {
      LogWarning(logcat::kUi, std::string("participant setting not saved: ") + failure.what());
    }
  } catch (const ConversionError& error) {
    participantNumber_ = 0;
    session_->ParticipantNumber = 0;
    ShowMessageBox("QEPWORKS", error.what(), MessageBoxIcon::Critical, MessageBoxButtons::Ok);
  }

  // A zero-delay timer defers the start until FirstShow has returned and the show has finished.
  if (options_.Join) QTimer::singleShot(0, this, &TFmMain::StartJoin);
  // A participant copy of a conference connects at once.
  if (participantNumber_ > 1 && !options_.Join) QTimer::singleShot(0, this, &TFmMain::StartAsParticipant);
  // Scroll Lock is polled every 250 ms; PollScrollLock passes only changes on to the session.
  if (options_.WatchScrollLock) {
    try {
      keyboard_ = Platform().MakeKeyboardState();
      scrollLockOn_ = keyboard_->ScrollLockOn();
      scrollLockTimer_ = new QTimer(this);
      scrollLockTimer_->setInterval(250);
      connect(scrollLockTimer_, &QTimer::timeout, this, &TFmMain::PollScrollLock);
      scrollLockTimer_->start();
    } catch (const std::exception&) {
      keyboard_.reset();  // no X display: no Scroll Lock switch
    }
  }
}

// Reads the block from the program file, recolours the window, then takes colours, link panel,
// logo, operator list, servers and ports from it. Any exception shows a status message and resets
// the three colours to their defaults; whatever was set before the failure stays.
void TFmMain::ReadCustomisation() {
  try {
    MemoryStream block;
    ReadCustomisationBlock(options_.ProgramFile, block);
    const CustomisationRecord record = DecodeCustomisationBlock(block);
    // The colours are applied to the form first and then kept in the members for later use.
    TFarbWechsel recolour(*this, record.selectedBorderColour, record.selectedFillColour, record.panelColour);
    recolour.Apply();
    selectedBorderColour_ = record.selectedBorderColour;
    selectedFillColour_ = record.selectedFillColour;
    panelColour_ = record.panelColour;
    // The join code panel and the header follow the brand as well.
    rbPanSitzBeitrCode->SetBorderColor(selectedBorderColour_);
    rbPanQepModKopf->SetColor(panelColour_);
    panWerbBetr->SetCaption(QString::fromStdString(record.linkCaption));
    panWerbBetr->setToolTip(QString::fromStdString(record.linkTarget));
    // A non-empty list means no start-up search runs; FirstShow then enables the start controls
    // itself.
    operatorListPreset_ = !record.operatorList.empty();
    if (!record.logo.empty()) {
      // The logo is decoded as BMP; data it cannot decode leaves logo_ null and the label
      // unchanged.
      logo_.loadFromData(reinterpret_cast<const uchar*>(record.logo.data()), static_cast<uint>(record.logo.size()),
                         "BMP");
      if (!logo_.isNull())
        lbOperMod->setPixmap(logo_.scaled(150, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    if (!record.operatorList.empty()) FillOperatorList(record.operatorList, true);
    rbtnStart->SetGlyph(imglBtnEinr->At(0));  // the glyph from the recoloured list
    primaryServer_ = record.primaryServer;
    alternativeServer_ = record.alternativeServer;
    // Empty ports in the block leave the fields' current values.
    if (!record.httpPort.empty()) edPort->setText(QString::fromStdString(record.httpPort));
    if (!record.fastPort.empty()) edQEPSpeedPort->setText(QString::fromStdString(record.fastPort));
    // Runs even without a preset list; with an empty combo it selects nothing.
    SelectLastOperator();
  } catch (const std::exception& error) {
    SetStatusText(LookupText("Exc1000") + " " + error.what());
    selectedBorderColour_ = kDefaultSelectedBorderColour;
    selectedFillColour_ = kDefaultSelectedFillColour;
    panelColour_ = kDefaultPanelColour;
  }
}

// Each line becomes one combo entry. With allowCodes and a '@' in at least one line, the text
// before the first '@' is the name and the text after it goes to lbOperCode at the same index; a
// line without '@' then gets an empty name and its whole text as code. Example: "desk@17" gives
// name "desk" and code "17".
void TFmMain::FillOperatorList(const std::string& text, bool allowCodes) {
  const std::vector<std::string> lines = SplitTextLines(text);
  const bool codes = allowCodes && std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                       return line.find('@') != std::string::npos;
                     });
  cboxBetreuer->clear();
  lbOperCode->clear();
  for (const std::string& line : lines) {
    if (codes) {
      const std::size_t at = line.find('@');
      cboxBetreuer->addItem(QString::fromStdString(at == std::string::npos ? std::string() : line.substr(0, at)));
      lbOperCode->addItem(QString::fromStdString(at == std::string::npos ? line : line.substr(at + 1)));
    } else {
      cboxBetreuer->addItem(QString::fromStdString(line));
    }
  }
  for (int i = 0; i < cboxBetreuer->count(); ++i)
    cboxBetreuer->setItemIcon(i, QIcon(Imgl16->At(remoteAccessMode_ ? 2 : 0)));
  // The start-up sequence always reads its list without codes, so this is false after a server
  // search.
  operatorHasCodes_ = codes;
}

// Matching is on the exact text; with no match the current index stays as it is.
void TFmMain::SelectLastOperator() {
  const QString last = QString::fromStdString(LoadLastOperator());
  for (int i = 0; i < cboxBetreuer->count(); ++i) {
    if (cboxBetreuer->itemText(i) == last) cboxBetreuer->setCurrentIndex(i);  // the last equal entry wins
  }
}

void TFmMain::EnableStartControls() {
  cboxBetreuer->show();
  lbGewOper->show();
  // Index 0 of modeButtons_ is unused; modes Support through Conference are enabled.
  for (int mode = kModeSupport; mode <= kModeConference; ++mode)
    modeButtons_[static_cast<std::size_t>(mode)]->setEnabled(true);
  // Start is enabled only when there is at least one operator.
  rbtnStart->setEnabled(cboxBetreuer->count() > 0);
  btBetreuer->setEnabled(true);
}

void TFmMain::ShowStatusWarning(bool show) {
  if (show) {
    // The mark sits 15 pixels right of the drawn text's end: status at x 10 with text 200 pixels
    // wide puts it at 225.
    const int textWidth = lbStatus->fontMetrics().horizontalAdvance(lbStatus->text());
    imgStatWarn->move(lbStatus->x() + textWidth + 15, imgStatWarn->y());
    imgStatWarn->show();
  } else {
    // Hiding moves the mark back to the x stored in its tag.
    imgStatWarn->move(TagOf(*imgStatWarn), imgStatWarn->y());
    imgStatWarn->hide();
  }
}

void TFmMain::ShowServerChoice() {
  TFmQEPSrvWaehlen dialog(Accents(), this);
  const int buttonTop = btIpPortSrv->mapTo(this, QPoint(0, 0)).y();
  // Centred horizontally on the window, with its top at the vertical middle of the server button.
  dialog.move(x() + width() / 2 - dialog.width() / 2, y() + buttonTop + btIpPortSrv->height() / 2);
  if (!dialog.Fill(PrimaryServer(), AlternativeServer())) {
    LogInfo(logcat::kUi, "no relay server address to choose from; the shown one is searched");
    return;
  }
  // Emitted before exec, so a listener gets the dialog while it is open.
  emit ServerChoiceOpened(&dialog);
  dialog.exec();
  // The search below takes the server (and the fast channel's host) from the field.
  if (!dialog.Choice().empty()) edServer->setText(QString::fromStdString(dialog.Choice()));
}

void TFmMain::TimStartOpsTimer() {
  // Stopped first, so the timer does not fire again while the sequence runs.
  TimStartOps->stop();
  // One search at a time: a server switch while one runs is not started a second time.
  StartSequence(StartupSequence(), scope_, &startupSlot_);
}

UiTask<> TFmMain::StartupSequence() {
  startupRunning_ = true;
  // A stored manual server choice runs before anything else, so the search uses the chosen
  // address.
  if (ReadRegFlag(kServerManualChoiceValue, false)) ShowServerChoice();
  rbPanQepModul->setProperty("menuAttached", false);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  cboxBetreuer->hide();
  cboxBetreuer->clear();
  lbOperCode->clear();
  SetStatusText(LookupText("ConStat100"));
  ShowStatusWarning(false);

  // Cleared at the start of each run; btVerbVersAbbrClick sets it only while probeRunning_ is
  // true, and each later step checks it.
  probeAbort_->store(false);
  probeRunning_ = true;
  lbStatus->setCursor(Qt::PointingHandCursor);
  lbStatus->setToolTip(Q(LookupText("ConStat101")));
  co_await Delay(session_->Timings().StartupWaitMs);
  // The server is read once, after the wait; later edits of the field do not affect this run.
  const std::string server = edServer->text().toStdString();
  session_->SetServer(server, edPort->text().toStdString(), edQEPSpeedPort->text().toStdString());
  bool fast = false;
  if (!probeAbort_->load()) {
    FastProbeView probe;
    probe.AbortRequest = probeAbort_;
    probe.HideConnectionSymbols = [this] {
      ImgQepSpeed->hide();
      ImSymVerb->hide();
      ImSymVerbUnterbr->hide();
    };
    probe.ShowFastSymbol = [this] {
      ImgQepSpeed->move(176, 83);
      ImgQepSpeed->show();
    };
    probe.ShowConnectedSymbol = [this] { ImSymVerb->show(); };
    probe.SetStatusText = [this](const std::string& text) { SetStatusText(text); };
    probe.ShowStatusWarning = [this](bool show) { ShowStatusWarning(show); };
    fast = co_await ProbeFastChannel(server, edQEPSpeedPort->text().toStdString(), probe);
  }
  // Stays false when the run was aborted before the probe.
  session_->FastChannel = fast;
  probeRunning_ = false;
  lbStatus->setCursor(Qt::ArrowCursor);
  lbStatus->setToolTip({});

  bool connected = false;
  if (!probeAbort_->load()) {
    if (!fast) SetStatusText(LookupText("ConStat103"));
    const WindowBounds bounds = Bounds();
    // Everything is captured by value, so the worker touches no widget.
    auto connectionTest = [server, port = edPort->text().toStdString(), bounds, fast] {
      TProxyDef definition;
      const bool answered = CheckConnection(server, port, bounds, fast, definition);
      return std::pair<bool, TProxyDef>(answered, definition);
    };
    const auto [passed, proxy] = co_await OnWorker(std::move(connectionTest));
    // The proxy definition found by the test is stored even when the test failed.
    session_->ProxyDefinition = proxy;
    connected = passed;
    co_await WaitForOpenBoxes();  // the connection test's warning comes first
  }
  std::string failure;
  // An abort and a failed test take the same path: broken-connection symbol, warning box, status
  // ConStat105 with the warning mark; the start controls are not enabled.
  if (probeAbort_->load() || !connected) {
    ImSymVerb->hide();
    ImSymVerbUnterbr->show();
    // The busy cursor is lifted around the modal box and set again, so the restore at the end
    // still balances it.
    QApplication::restoreOverrideCursor();
    ShowMessageBox(LookupText("ConMess101"), LookupText("ConMess100"), MessageBoxIcon::Warning,
                   MessageBoxButtons::Ok);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    SetStatusText(LookupText("ConStat105"));
    ShowStatusWarning(true);
  } else {
    SetStatusText(LookupText("ConStat104"));
    co_await Delay(session_->Timings().StartupWaitMs);
    try {
      // The relay is captured by value for the worker thread.
      auto operatorList = [relay = session_->Relay()] { return LoadOperatorList(relay); };
      const std::string list = co_await OnWorker(std::move(operatorList));
      FillOperatorList(list, false);
    } catch (const std::exception& error) {
      // A foreign answer (not the enciphered list): the user learns why the list is empty.
      failure = error.what();
      // An exception with empty text becomes "?", so the error box below still appears.
      if (failure.empty()) failure = "?";
    }
    SelectLastOperator();
    SetStatusText("...");
    rbPanQepModul->setProperty("menuAttached", true);
    EnableStartControls();
    // Focus goes to Start only when it was enabled, that is when the list has entries.
    if (rbtnStart->isEnabled()) rbtnStart->setFocus();
  }
  QApplication::restoreOverrideCursor();
  // The error box comes after the busy cursor is restored.
  if (!failure.empty()) ShowConnectionError(failure, false);
  // The server switch becomes usable again on both paths.
  btIpPortSrv->setEnabled(true);
  startupRunning_ = false;
}

void TFmMain::ShowConnectionError(const std::string& reason, bool closeAfterwards) {
  SetBusyCursor(false);
  std::string text = LookupText("coErrHauptVerbindung");
  const std::size_t at = text.find("%s");
  // The reason replaces only the first "%s"; a text without one is shown unchanged.
  if (at != std::string::npos) text.replace(at, 2, reason);
  ShowMessageBox(LookupText("coErrHautpVerbindungTitel"), text, MessageBoxIcon::Critical, MessageBoxButtons::Ok);
  SetStatusText("...");
  if (closeAfterwards) CloseWindow();
}

void TFmMain::btVerbVersAbbrClick() {
  // Has no effect outside the probe phase, so a late click cannot abort the connection test or the
  // list load.
  if (probeRunning_) probeAbort_->store(true);
}

void TFmMain::btIpPortSrvClick() {
  if (startupSlot_.Running()) return;  // the search for the current server is not done yet
  // The switch never goes to an address the installation does not have: without a second
  // address it searches again at the address the user typed.
  const std::string& other = useAlternativeServer_ ? primaryServer_ : alternativeServer_;
  if (!other.empty() && other != edServer->text().toStdString()) {
    useAlternativeServer_ = !useAlternativeServer_;
    edServer->setText(QString::fromStdString(other));
  }
  // Searches in either case, at whatever address the field now holds.
  SearchTypedServer();
}

bool TFmMain::ServerFieldsValid() {
  // toInt gives 0 for text that is not a number, so such text fails the range check below.
  const int port = edPort->text().toInt();
  if (edServer->text().trimmed().isEmpty()) {
    edServer->setFocus();
    return false;
  }
  if (port < 1 || port > 65535) {
    edPort->setFocus();
    edPort->selectAll();
    return false;
  }
  return true;
}

void TFmMain::SearchTypedServer() {
  // Searches only when no sequence runs, the session is idle with no start running, the field is
  // editable and both fields are valid.
  if (startupSlot_.Running() || session_->SessionState() != kSessionIdle || session_->StartRunning() ||
      edServer->isReadOnly() || !ServerFieldsValid())
    return;
  rbtnStart->setEnabled(false);
  // The trimmed text is written back, so field and session hold the same server.
  edServer->setText(edServer->text().trimmed());
  session_->SetServer(edServer->text().toStdString(), edPort->text().toStdString(),
                      edQEPSpeedPort->text().toStdString());
  SetStartHint();
  // Calls the timer slot directly, so the sequence starts at once.
  if (!operatorListPreset_ && !options_.Join) TimStartOpsTimer();
}

void TFmMain::SetServerFieldsEditable(bool editable) {
  // Only the server and HTTP port fields; the fast-port field keeps its state.
  for (QLineEdit* field : {edServer, edPort}) {
    field->setReadOnly(!editable);
    field->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
  }
}

bool TFmMain::eventFilter(QObject* watched, QEvent* event) {
  // A click on the status label aborts a running probe; the event still goes on to the base
  // handler.
  if (watched == lbStatus && event->type() == QEvent::MouseButtonRelease) btVerbVersAbbrClick();
  return QWidget::eventFilter(watched, event);
}

void TFmMain::PollScrollLock() {
  // Without a keyboard state (no X display) polling does nothing.
  if (!keyboard_) return;
  const bool on = keyboard_->ScrollLockOn();
  if (on != scrollLockOn_) {
    scrollLockOn_ = on;
    session_->ScrollLockChanged(on);
  }
}

}  // namespace qep
