// TFmProxyEinst, "Verbindungseinstellungen": the proxy host and port, the user and the
// password for the proxy, and the two connection options (only HTTP to the relay server;
// always choose the relay server's address by hand). Opened from the main window's menu
// (options changeable, nothing detected) and by the connection test when the proxy refused
// the credentials (options greyed, the user and password captions coloured, the reason in
// the explanation). The dialog only edits ProxyDialogValues; whoever opened it saves them
// when it was left through OK (the button, or Enter in the password field).
#pragma once

#include <QLineEdit>

#include <functional>

#include "transport/proxy_definition.h"
#include "ui/click_image.h"
#include "ui/monitor_custom_form.h"

namespace qep {

class TFmProxyEinst : public TMonitorCustomForm {
  Q_OBJECT

 public:
  static constexpr int kWidth = 242;
  static constexpr int kHeight = 371;
  static constexpr std::uint32_t kAuthCaptionColour = 0xEA8500;

  // `fromMenu`: both options can be changed; otherwise they are shown greyed and keep the
  // values they came with, and the captions of user and password are coloured.
  TFmProxyEinst(const ProxyDialogValues& values, bool fromMenu, const AccentColours& accents,
                QWidget* parent = nullptr);

  // The values as the user left them (the options as they came unless from the menu).
  ProxyDialogValues Values() const;
  void btOkClick();
  void cbProxyErzwClick();
  void cbVerbAdrManWaehlClick();

  QLabel* lbProxyServer = nullptr;
  QLineEdit* edProxySrv = nullptr;
  QLabel* lbPort = nullptr;
  QLineEdit* edPort = nullptr;
  QLabel* lbAuthentUs = nullptr;
  QLabel* lbUser = nullptr;
  QLineEdit* edUser = nullptr;
  QLabel* lbPassw = nullptr;
  QLineEdit* edPassw = nullptr;
  TClickImage* cbProxyErzw = nullptr;
  QLabel* lbProxyErzw = nullptr;
  TClickImage* cbVerbAdrManWaehl = nullptr;
  QLabel* lbVerbAdrManWaehl = nullptr;
  QLabel* lbErklAuth = nullptr;
  TRbButton* btOk = nullptr;
  TImageList* imglHaken = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowTicks();

  ProxyDialogValues values_;
  bool fromMenu_ = false;
  bool proxyErzw_ = false;
  bool manualChoice_ = false;
  bool shownOnce_ = false;
};

// Installs the dialog as the proxy settings' dialog of the connection test. The test runs
// on a relay worker: the dialog is shown on the UI thread and the worker waits for it (and
// gives up, as if it had been closed, when the console closes meanwhile). `accents` is
// asked for the colours each time the dialog is made.
void InstallProxySettingsDialog(std::function<AccentColours()> accents);
// Removes it again (before the window that gives the colours goes).
void RemoveProxySettingsDialog();

}  // namespace qep
