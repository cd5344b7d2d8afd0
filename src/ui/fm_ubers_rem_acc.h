// TFmUbersRemAcc, the overview of the remote-access hosts: it loads the host list from the
// relay server (code 51, on a relay worker), shows the network segments and the hosts of
// the selected segment with their states, and lets the user connect to a ready host after
// its login (TFmLoginRemAcc). F5 and "refresh" load the list again. The host's context
// menu switches quick access and removes a stored login. After a successful login the
// window closes with the chosen host key; otherwise the key stays empty.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "session/ui_task.h"
#include "transport/relay_commands.h"
#include "ui/fm_login_rem_acc.h"
#include "ui/skin.h"

class QLabel;
class QMenu;
class QAction;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace qep {

struct OverviewTimings {
  int LoadWaitMs = 1000;  // the pause before each load (the heading shows "loading" meanwhile)
  LoginTimings Login;
};

class TFmUbersRemAcc : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;

  TFmUbersRemAcc(const RelayEndpoint& relay, const AccentColours& accents, OverviewTimings timings = {},
                 QWidget* parent = nullptr);

  const std::string& ChosenHost() const { return chosenHost_; }
  bool Loading() const { return loadSlot_.Running(); }
  const std::string& BaseHeading() const { return baseHeading_; }

  void btAktualisierenClick();
  void btVerbRemAccClick();
  // The host menu as it would open now: false when it does not open (no ready host selected).
  bool PrepareHostMenu();
  void meitSchnZugSchaltenClick();
  void meitLokLoginZuruecksetzClick();
  void SelectSegment(const std::string& segment);

  TRbPanel* rbpanFenstRand = nullptr;
  QWidget* shObenFenst09 = nullptr;
  QLabel* divUeberschr = nullptr;
  QTreeWidget* lvNetzwSegm = nullptr;
  QTreeWidget* lvReAcHost = nullptr;
  TRbButton* btAktualisieren = nullptr;
  TRbButton* btVerbRemAcc = nullptr;
  TRbButton* rbtClose = nullptr;
  QMenu* cmSchnellZgrHost = nullptr;
  QAction* meitSchnZugSchalten = nullptr;
  QAction* meitLokLoginZuruecksetz = nullptr;
  QTimer* TimStart = nullptr;

 signals:
  void Loaded();
  // The login window is about to be shown (tests reach it through this).
  void LoginOpened(qep::TFmLoginRemAcc* login);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  UiTask<> Load();
  void FillHosts();
  void UpdateConnectButton();
  std::string SelectedSegment() const;
  QTreeWidgetItem* SelectedHost() const;
  void SetHeading(const std::string& text);
  void ShowQuickAccessState(QTreeWidgetItem& item, bool on);

  RelayEndpoint relay_;
  AccentColours accents_;
  OverviewTimings timings_;
  std::vector<std::string> lines_;
  std::string baseHeading_;
  std::string lastSegment_;
  std::string chosenHost_;
  bool shownOnce_ = false;
  bool menuShowsDisable_ = false;
  SequenceSlot loadSlot_;
  TaskScope scope_;
};

// The pictures of the host states: 0 ready, 1 not connected, 2 in a session, 3 unused, 4
// ready with quick access.
QList<QPixmap> HostStateImages();

}  // namespace qep
