// TFmMain, the console's main window and the hub of a run: the full console panel with
// server, operator list, mode and start buttons and status line; the compact panel of a
// live session; the view of the partner's screen; the tray icon, the context menu and the
// two cursors. It runs the first show (languages, process count, customisation block,
// recolouring, stored choices), the start-up sequence TimStartOps (fast-port search,
// connection test, operator list), the server switch, the mode selection and the session
// start, and gives the window its shapes as the session goes from room to end.
//
// The session itself is TSessionControl (src/session), which the window serves as its
// SessionView. The same window runs the partner side of a session (--join).
#pragma once

#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "recording/picture_scale.h"
#include "session/conference_control.h"
#include "session/session_control.h"
#include "session/ui_task.h"
#include "ui/fm_meld.h"
#include "ui/fm_sitz_komm.h"
#include "ui/skin.h"
#include "ui/viewer_scaling.h"

class QAbstractButton;
class QAction;
class QComboBox;
class QLineEdit;
class QDialog;
class QLabel;
class QMenu;
class QScrollArea;
class QSystemTrayIcon;

namespace qep {

class TQepRecControl;
class KeyboardState;
class TClickImage;
struct PanelEntry;
enum class PanelPicture;

// How a run was started (command line, or a test).
struct ConsoleOptions {
  std::filesystem::path ProgramFile;  // the file whose customisation block is read
  std::optional<std::string> ParticipantArgument;
  bool Join = false;  // the partner side: join the room with JoinCode
  bool JoinConference = false;  // with Join: JoinCode is a web conference's access code
  std::string JoinCode;
  // With Join: an unattended remote-access host; rooms come from the host agent, not from
  // a typed code.
  bool HostAgent = false;
  std::string PartnerName;
  // The program a conference starts for each further participant (empty: this one) and
  // the options it passes on besides the participant number, server and settings.
  std::string CopyProgram;
  std::vector<std::string> CopyArguments;
  std::optional<std::string> Server, Port, FastPort;  // overrides of the shown values
  std::optional<std::string> LocaleCode;              // the three-letter locale code (else the system's)
  SessionTimings Timings;
  bool WatchScrollLock = true;
};

inline constexpr std::string_view kProductDomain = "www.qepworks.net";
inline constexpr std::string_view kDesignServer = "localhost";

// The parts of the window that the live session and the file transfer work on, handed to
// them as objects.
struct ConsoleParts {
  QWidget* CompactPanel = nullptr;            // panQepModKomp
  QWidget* FileButton = nullptr;              // ImgDatueb
  QAbstractButton* FromHostButton = nullptr;  // btDatVonRemHostTrans
  QAbstractButton* ScaleButton = nullptr;     // btSkalieren
  QScrollArea* Viewer = nullptr;              // scbSchirm
  QLabel* ViewerImage = nullptr;              // img32ViewerSchrm
  QAction* LowBandwidthItem = nullptr;        // meitOptPraesGerBandBr
  TClickImage* SendScreenButton = nullptr;    // ImgSchirmSenden
};

class TFmMain : public QWidget, public SessionView, public ConferenceView {
  Q_OBJECT

 public:
  explicit TFmMain(ConsoleOptions options, QWidget* parent = nullptr);
  ~TFmMain() override;

  TSessionControl& Session() { return *session_; }
  TConferenceControl& Conference() { return *conference_; }
  ConsoleParts Parts() const;
  bool ShownOnce() const { return shownOnce_; }
  int ProcessNumber() const { return session_->ProcessNumber; }
  int ParticipantNumber() const { return participantNumber_; }
  bool OperatorListPreset() const { return operatorListPreset_; }
  bool OperatorHasCodes() const { return operatorHasCodes_; }
  bool UseAlternativeServer() const { return useAlternativeServer_; }
  bool ProbeAborted() const { return probeAbort_->load(); }
  bool CompactPanelShown() const { return compactPanelShown_; }
  bool Closed() const { return closed_; }
  std::uint32_t SelectedBorderColour() const { return selectedBorderColour_; }
  std::uint32_t SelectedFillColour() const { return selectedFillColour_; }
  std::uint32_t PanelColour() const { return panelColour_; }
  AccentColours Accents() const { return {selectedBorderColour_, selectedFillColour_, panelColour_}; }
  // The operator as the server knows it: its code when the list carries codes, else the
  // display name; and the display name alone.
  std::string OperatorText() const;
  std::string OperatorDisplayName() const;
  const std::string& PrimaryServer() const { return primaryServer_; }
  const std::string& AlternativeServer() const { return alternativeServer_; }
  bool StartupRunning() const { return startupRunning_; }

  // Operations other parts of the console use.
  void SetStartHint();
  void SelectLastOperator();
  void EnableStartControls();
  void ShowStatusWarning(bool show);
  void ApplySessionMode(int mode);
  void SetLanguage(const std::string& code);

  // Event handlers (public so that the tests can drive them as a click would).
  void TimStartOpsTimer();
  // The relay server picked from the installation's two addresses (QEPSrvManWaehlen).
  void ShowServerChoice();
  void btIpPortSrvClick();
  // Enter in the address or port field: the search starts again with what was typed.
  void SearchTypedServer();
  void btVerbVersAbbrClick();
  void rbtnsSitzmodus(int mode);
  void rbtnStartClick();
  void btEnde1Click();
  void btWechsOnlFensterClick();
  void btFernstKontr1Click();
  void btFenstModClick();
  void ImgVerbIndDblClick();
  // Where the transport hint comes from: the status texts of the viewing side's threads,
  // one a line (set by the live channels; empty before they exist).
  void SetTransportHintSource(std::function<std::string()> source) { transportHint_ = std::move(source); }
  // The view of the partner's screen whose scaling the window modes drive (set by the live
  // session; none before it exists).
  void SetPartnerView(QObject* view);
  void ToggleDirection();
  // The colour depth items: check their item, show the True Color mark and store the
  // choice as SitzTrueColor ("0" True Color, "-1" 256 colours).
  void meit256Click();
  void meitTrueColorClick();

  // Recording (fm_main_recording.cpp): the recorder behind btQepRec, and the playback
  // window of the menu. The live session hands in where the pictures come from: this
  // desktop's screen while presenting, the viewer's picture while viewing.
  TQepRecControl* RecordingControl() const { return recControl_; }
  void SetRecordingSources(std::function<XrgbPicture()> ownScreen, std::function<QImage()> viewer);
  void OpenRecordingPlayback();

  // SessionView
  void SetStatusText(const std::string& text) override;
  void SetStatusHint(const std::string& text) override;
  void ShowConnectionState(bool online, bool fastChannel) override;
  void ShowConnectedSymbol() override;
  void ShowDirectSymbol(const std::string& hint, bool available) override;
  void ImgQEPDirectClick();
  void AdvanceIndicator(int frame, bool compactPanel) override;
  void ShowBacklog(int imageIndex) override;
  void ShowJoinCode(const std::string& code) override;
  void ShowStartButtonState(int glyph, const std::string& caption) override;
  void SetBusyCursor(bool busy) override;
  void ShowCompactPanel() override;
  void ShowFullPanel() override;
  void PrepareViewerBitmap() override;
  void FitPartnerScreenWindow() override;
  void ArrangeDirectionButtons(bool presenting) override;
  void ShowRemoteControlState(bool on) override;
  void ShowPartnerControl(PartnerControl state) override;
  void EnablePresentingMenu(bool presenting) override;
  void SetTopmost(bool topmost) override;
  void CloseWindow() override;
  WindowBounds Bounds() const override;
  bool IsForeground() const;
  bool IsSizeableNormal() const override;
  bool PointerInside(const WindowBounds& rect) const override;
  void OwnScreenSize(int& width, int& height) const override;
  void ShowNotice(int kind, const std::string& textKey) override;
  bool NoticeVisible() const override;
  void ShowCallingMarks() override;
  void BringNoticeToFront() override;
  void ShowPartnerSnapshot(const std::vector<std::uint8_t>& bitmapFile) override;
  bool AskOperatorPin() override;
  bool MessageBoxOpen() const override;
  void StopRecording() override;

  // ConferenceView (fm_main_conference.cpp)
  void SetApplicationTitle(const std::string& title) override;
  void ShowParticipantName(const std::string& title, const std::string& name) override;
  void ShowLowBandwidth(bool on) override;
  bool AllInteractiveChecked() const override;
  void SetAllInteractiveChecked(bool checked) override;
  void StartFileUpload() override;

  // The context menu pmHaupt (fm_main_menu.cpp). Opening it adjusts its entries to the
  // session as it is then; tests hand AdjustMenu the situation they want to see.
  struct MenuSituation {
    std::uint8_t State = kSessionIdle;
    int Mode = kModeSupport;
    bool Presenting = false;
  };
  MenuSituation CurrentMenuSituation() const;
  void AdjustMenu(const MenuSituation& situation);
  QMenu* MainMenu() const { return pmHaupt; }
  void PopupMenu(const QPoint& globalPosition);
  void meitLanguageClick(int tag);
  void meitOptPraesGerBandBrClick();
  void meitLokPinAufhebenClick();
  void meItBetrPinClick();
  void meitAktSitzProtClick();
  TFmSitzKomm* SessionProtocolWindow() const { return sessionProtocol_; }
  // Where the presentation options reach a screen scanner (set by the live session): the
  // own one while presenting, the partner's while viewing a live session. False when they
  // reach none.
  using PresentationTarget = std::function<bool(const protocol::PresentationOptions&)>;
  void SetPresentationTarget(PresentationTarget apply) { presentationTarget_ = std::move(apply); }
  protocol::PresentationOptions ChosenPresentationOptions() const;
  // The partner side of a session (`--join`), not the operator's console.
  bool IsPartnerSide() const { return options_.Join; }

  // The features that other windows carry (fm_main_features.cpp); each entry of the menu
  // and each start that leads to one of them calls its function here.
  enum class ConferenceControl { Invite, SendFiles, AllInteractive, CloseForAll };
  void OpenProxySettings();
  // Before the conference's room is requested: false when no conference can be set up.
  bool OpenConferenceSetup();
  void ControlConference(ConferenceControl what);
  // After the checks of the remote-access start: the host overview, or with `quickHost`
  // the login to that host of the quick-access list; then the session to the host.
  void OpenRemoteAccess(const std::string& quickHost = {});
  // Remote-access buttons: the file button from the host replaces the direction button.
  void SetRemoteAccessMode(bool on);
  // The host of the overview or the quick access: the only entry of the operator box.
  void ShowChosenHost(const std::string& host);
  // After the overview or the login: the session to the host, or the end of the run.
  void RemoteHostChosen(const std::string& host, bool loggedIn);
  // The quick-access host list ("segment\\host" entries, sorted); nothing when unreadable.
  std::optional<std::vector<std::string>> ReadQuickAccessList();
  void QuickConnect(const std::string& entry);

  void SetWindowedMode();
  void SetFullScreenMode();
  void SetScrollBars(bool shown);
  void ShowTrueColourMark(bool shown);
  // The presenting bar takes no keyboard focus: the keys its viewer sends are replayed into
  // whatever window has the focus here, which must stay the user's program.
  void SetTakesFocus(bool takes);

 signals:
  void WindowClosed();
  // A remote-access window (overview or login) is about to be shown modally; tests and the
  // event log reach it through this.
  void RemoteAccessWindowOpened(QDialog* window);
  // The server choice of the start-up is about to be shown modally.
  void ServerChoiceOpened(QDialog* window);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // Raised first thing in the destructor, while the session control still exists: objects
  // that hold on to it (the live channels) stop here.
  void TearingDown();

 private:
  void BuildForm();
  void BuildViewer();
  // The components of both panels, one row each; BuildPanelsFromTable walks it.
  static const std::vector<PanelEntry>& PanelTable();
  QPixmap PanelPictureOf(PanelPicture picture) const;
  void BuildPanelsFromTable();
  void DressFullPanel();
  void DressCompactPanel();
  void BuildMenu();
  void SetUpRecording();
  void RebuildQuickAccess(bool shown);
  void RestoreLanguageChoice();
  TRbButton* MakeButton(QWidget* parent, const char* name, const QRect& bounds, int tag = 0);
  QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& bounds, const QString& text = {});
  TClickImage* MakeImage(QWidget* parent, const char* name, const QPoint& position, const QPixmap& pixmap);
  void BindSkinnedButton(TRbButton& button);
  void FirstShow();
  void ReadCustomisation();
  void FillOperatorList(const std::string& text, bool allowCodes);
  void StartRemoteAccess();
  UiTask<> StartupSequence();
  // The checks of a remote-access start (connection, version, operator PIN); an empty
  // `quickHost` opens the overview afterwards.
  UiTask<> RemoteAccessSequence(std::string quickHost);
  void ShowConnectionError(const std::string& reason, bool closeAfterwards);
  UiTask<> WaitForOpenBoxes();
  void ConnectSession(const std::string& conferenceSessionId = "-1");
  void OnSessionStarted(bool started);
  // The web conference (fm_main_conference.cpp).
  struct PendingConference {
    std::string Description;
    int Participants = 0;
    std::string AccessCode;
  };
  void MakeConferenceControl();
  UiTask<> SetUpConferenceSequence(PendingConference choice);
  std::vector<std::string> ParticipantArguments(int number) const;
  bool StartParticipantProcess(int number);
  void StartAsParticipant();
  void SetParticipantTitle(int number);
  void ShowConferencePanel();
  void LockModeButtons();
  void StartJoin();
  void ShowStartState();
  void SetServerFieldsEditable(bool editable);
  bool ServerFieldsValid();
  void SelectMode(int mode);
  void ShowPartnerTexts();
  void OfferJoinCodeAgain();
  void JoinAgain();
  void MoveSymbolsTo(bool compact);
  QRect MonitorRect() const;
  void ShowLink(QWidget& panel, bool underlined);
  void PollScrollLock();
  ViewerScaling* Scaling() const;
  void SetViewerScaling(bool on);

  ConsoleOptions options_;
  std::unique_ptr<TSessionControl> session_;
  std::unique_ptr<TConferenceControl> conference_;
  std::optional<PendingConference> pendingConference_;
  std::function<std::string()> transportHint_;
  QPointer<QObject> partnerView_;  // a ViewerScaling
  std::unique_ptr<KeyboardState> keyboard_;
  bool shownOnce_ = false;
  bool firstShowStarted_ = false;
  bool closed_ = false;
  bool closeForced_ = false;
  int participantNumber_ = 0;
  bool operatorHasCodes_ = false;
  bool operatorListPreset_ = false;
  bool useAlternativeServer_ = false;
  bool remoteAccessMode_ = false;
  // Set by a click on the status line while the fast port is searched; the worker reads it.
  std::shared_ptr<std::atomic<bool>> probeAbort_ = std::make_shared<std::atomic<bool>>(false);
  bool probeRunning_ = false;
  bool startupRunning_ = false;
  bool compactPanelShown_ = false;
  bool dragging_ = false;
  bool scrollLockOn_ = false;
  QPoint dragOrigin_;
  std::string primaryServer_, alternativeServer_;
  std::uint32_t selectedBorderColour_ = kDefaultSelectedBorderColour;
  std::uint32_t selectedFillColour_ = kDefaultSelectedFillColour;
  std::uint32_t panelColour_ = kDefaultPanelColour;
  QPixmap logo_;  // adpiLogoQepClient
  QImage viewerBitmap_;
  QCursor cursor99_, cursor98_;

  // Components (owned by the window's parent tree).
  TRbPanel* rbPanQepModul = nullptr;
  TRbPanel* rbPanQepModKopf = nullptr;
  TRbPanel* panQepModKomp = nullptr;
  QLabel* lbStatus = nullptr;
  // The relay server's address and ports; the user may correct address and HTTP port
  // while no session runs.
  QLineEdit* edServer = nullptr;
  QLineEdit* edPort = nullptr;
  QLineEdit* edQEPSpeedPort = nullptr;
  QLabel* lbVersion = nullptr;
  QLabel* lbGewOper = nullptr;
  QLabel* lbVerbZuSrv = nullptr;
  QLabel* lbSitzbez = nullptr;
  QLabel* lbSitzArtBeschr = nullptr;
  QLabel* lbOperMod = nullptr;
  QComboBox* cboxBetreuer = nullptr;
  QLineEdit* edSitzCode = nullptr;  // the partner side's join code, typed again after a refusal
  QListWidget* lbOperCode = nullptr;
  std::array<TRbButton*, 5> modeButtons_{};  // index = SessionMode (0 unused)
  TRbButton* rbtnStart = nullptr;
  TRbButton* btIpPortSrv = nullptr;
  TRbButton* btBetreuer = nullptr;
  TRbButton* rbtClose = nullptr;
  TRbButton* btAblegen = nullptr;
  TRbButton* btKontMenu = nullptr;
  TRbPanel* rbPanSitzBeitrCode = nullptr;
  TRbPanel* panWerbBetr = nullptr;
  TRbPanel* panWerbQep = nullptr;
  TClickImage* ImSymVerb = nullptr;
  TClickImage* ImSymVerbUnterbr = nullptr;
  TClickImage* ImgQepSpeed = nullptr;
  TClickImage* ImgQEPDirect = nullptr;
  TClickImage* imgStatWarn = nullptr;
  TClickImage* ImgVisHauptKons = nullptr;
  TClickImage* ImgQepSchr = nullptr;
  TClickImage* ImgLangFahne = nullptr;
  TClickImage* ImgTrueColorOb = nullptr;
  TClickImage* ImgTrueColorUn = nullptr;
  TClickImage* ImgLeiste0 = nullptr;
  // compact panel
  TRbButton* btWechsOnlKomp = nullptr;
  TRbButton* btSkalieren = nullptr;
  TRbButton* btFernstKontr = nullptr;
  TRbButton* btZusFunktKomp = nullptr;
  TRbButton* btQepRec = nullptr;
  TRbButton* btDatVonRemHostTrans = nullptr;
  TRbPanel* rbpanAktSitzPartn = nullptr;
  TClickImage* ImgFenstMod = nullptr;
  TClickImage* ImgAnzSchirmAufb = nullptr;
  TClickImage* ImgVerbInd = nullptr;
  TClickImage* ImgDatueb = nullptr;
  TClickImage* ImgSchlKmp = nullptr;
  TClickImage* ImgSchirmSenden = nullptr;
  TClickImage* ImgPartnerFernst = nullptr;
  // viewer
  QScrollArea* scbSchirm = nullptr;
  QLabel* img32ViewerSchrm = nullptr;
  QWidget* lbHorScroll = nullptr;
  // image lists
  TImageList* ImgLVerbAnz = nullptr;
  TImageList* imgLBlickWechs = nullptr;
  TImageList* imglBtnEinr = nullptr;
  TImageList* Imgl16 = nullptr;
  TImageList* ImgLSchaltfl = nullptr;
  TImageList* imglCursor = nullptr;
  QList<QPixmap> flags_;
  // menu, timers, tray, notice
  QMenu* pmHaupt = nullptr;
  QMenu* meitReAcSchnellZug = nullptr;
  QMenu* meitPreasOpt = nullptr;
  QMenu* meitSteurgWebkonf = nullptr;
  QMenu* meitOperatSicherh = nullptr;
  QMenu* meitAufzeichnungen = nullptr;
  PresentationTarget presentationTarget_;
  QAction* meitTrueColor = nullptr;
  QAction* meit256 = nullptr;
  QMenu* meitsubFarbtiefe = nullptr;
  QAction* meitOptPraesGerBandBr = nullptr;
  QAction* meitWebKonEinr = nullptr;
  QAction* meitWebKonAlleInteraktiv = nullptr;
  QAction* meitAufzWiederg = nullptr;
  QAction* meitAufzTonEin = nullptr;
  QAction* meitAufzTonAus = nullptr;
  TQepRecControl* recControl_ = nullptr;
  std::function<XrgbPicture()> recordingScreen_;
  std::function<QImage()> recordingViewer_;
  QAction* meitLokPinAufheben = nullptr;
  QAction* meitAktSitzProt = nullptr;
  QAction* meitProxyEinst = nullptr;
  QTimer* TimStartOps = nullptr;
  QTimer* scrollLockTimer_ = nullptr;
  QSystemTrayIcon* tiHaupt = nullptr;
  QPointer<TFmMeld> notice_;
  QPointer<TFmSitzKomm> sessionProtocol_;
  // Declared last: cancelled first when the window goes.
  SequenceSlot startupSlot_, conferenceSlot_;
  TaskScope scope_;
};

}  // namespace qep
