// Sessions through real proxies: squid on loopback with Basic and with NTLM, the proxy
// named by the environment, and a configuration script served by a local HTTP server that
// chooses between two squids by host. The relay server is reached by a name that only the
// proxies know, so the console cannot pass beside them. A refused logon opens the
// connection settings dialog and the corrected password connects without a restart; and
// qepconsole --diagnose reports each case.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <fstream>

#include "config/registry_settings.h"
#include "console_fixture.h"
#include "platform/settings_store.h"
#include "session/session_status.h"
#include "squid_proxy.h"
#include "test_endpoint.h"
#include "transport/system_proxy.h"
#include "ui/fm_main.h"
#include "ui/fm_proxy_einst.h"

namespace qep::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRelayName = "relay.qep.test";

// Selects how SessionRunsThroughTheProxy tells the console about the proxy: a stored proxy with
// Basic or NTLM logon, the http_proxy variable, or an auto-configuration script URL in the
// settings folder.
enum class Kind { Basic, Ntlm, Environment, Script };

class ProxySessionTest : public ::testing::TestWithParam<Kind> {
 protected:
  // One pair of desktops serves the whole suite. The partner process runs on A's display, and
  // RunSession expects a partner width of 640, matching the first size given here.
  static void SetUpTestSuite() { desktops_ = std::make_unique<TwoDesktops>(640, 480, 800, 600); }
  static void TearDownTestSuite() { desktops_.reset(); }

  void SetUp() override {
    std::string why;
    // Without a usable squid every test is skipped, and the reason is reported.
    if (!SquidProxy::Available(&why)) GTEST_SKIP() << why;
    // Everything StoreProxy and WriteAutoConfigUrl write lands in this per-test folder, so no case
    // sees another case's proxy.
    SetSettingsDirectory(settings_.Path());
    ::setenv("QEP_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    // Clears every proxy variable in both spellings, so the only proxy the console finds is the
    // one the case configures. The Environment case sets http_proxy again afterwards.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
    // A plain program file, given to TestConsoleOptions as the console program.
    program_ = files_.Path() / "qepconsole-plain";
    std::ofstream(program_) << "a console program file without a customisation block";
    InstallSystemProxyDetection();
    InstallProxySettingsDialog([] { return AccentColours{}; });
  }
  void TearDown() override {
    // The window and the partner process are released before the dialog hook and the settings
    // directory are taken away.
    window_.reset();
    partner_.reset();
    RemoveProxySettingsDialog();
    // Resets the detector to an empty one, undoing InstallSystemProxyDetection.
    SetSystemProxyDetector({});
    ::unsetenv("http_proxy");
    SetSettingsDirectory({});
  }

  // The proxy on loopback as the connection settings dialog stores it.
  static void StoreProxy(unsigned short port, const std::string& user, const std::string& password) {
    // Goes through SaveProxySettings, so it writes into whatever settings directory is current at
    // the time of the call. DiagnoseReportsEachCase depends on this.
    ProxyDialogValues values;
    values.ProxyServer = "127.0.0.1";
    values.Port = std::to_string(port);
    values.Username = user;
    values.Password = password;
    SaveProxySettings(values);
  }

  std::unique_ptr<SquidProxy> Squid(SquidOptions::Auth auth) {
    SquidOptions options;
    options.auth = auth;
    // The host mapping is what lets the proxy resolve kRelayName while the console alone cannot.
    options.hosts = {{kRelayName, "127.0.0.1"}};
    return std::make_unique<SquidProxy>(options);
  }

  // The operator's console, on HTTP only (its fast port is closed), for the relay's name.
  TFmMain& OpenConsole() {
    window_ = std::make_unique<TFmMain>(
        TestConsoleOptions(program_, kRelayName, relay_.HttpPortText(), std::to_string(FreePort())));
    // Both ends of the direct port range are the same single free port.
    window_->Session().DirectFirstPort = window_->Session().DirectLastPort = FreePort();
    window_->show();
    return *window_;
  }

  // Ready only once startup has finished and the start button is enabled.
  bool Ready(TFmMain& window) {
    return !window.StartupRunning() && window.findChild<QWidget*>("rbtnStart")->isEnabled();
  }

  // A session with a partner that joins directly, until it is live.
  void RunSession(TFmMain& window) {
    window.rbtnsSitzmodus(kModeSupport);
    window.rbtnStartClick();
    // The session number is read only after the state is waiting and the start has finished,
    // because the partner's join code is built from it.
    ASSERT_TRUE(WaitUntil(
        [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); },
        30s));
    partner_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QEPCONSOLE_PATH, "--join", JoinCodeOf(window.Session().SessionNumber()), "--name",
                                 "Kunde", "--server", "127.0.0.1", "--port", relay_.HttpPortText(), "--fast-port",
                                 std::to_string(FreePort()), "--quick-waits", "--settings-dir",
                                 (partnerFiles_.Path() / "settings").string()},
        std::map<std::string, std::string>{{"DISPLAY", desktops_->A().Display()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"http_proxy", ""},
                                           {"QEP_RUNTIME_DIR", partnerRuntime_.Path().string()},
                                           {"LANG", "de_DE.UTF-8"}});
    ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 40s));
    // The partner's screen size travelled through the proxy.
    EXPECT_TRUE(WaitUntil([&] { return window.Session().PartnerWidth() == 640; }, 20s));
  }

  RelayServer relay_{{"Anna Berger"}};
  static inline std::unique_ptr<TwoDesktops> desktops_;
  TempFolder settings_, runtime_, files_, partnerFiles_, partnerRuntime_;
  std::filesystem::path program_;
  // Records message boxes instead of showing them. The tests expect none during startup.
  MessageBoxRecorder boxes_;
  std::unique_ptr<ChildProcess> partner_;
  std::unique_ptr<TFmMain> window_;
};

TEST_P(ProxySessionTest, SessionRunsThroughTheProxy) {
  const Kind kind = GetParam();
  // used is the proxy that must carry the traffic. other exists only in the Script case, as the
  // proxy the script must not choose.
  std::unique_ptr<SquidProxy> used, other;
  std::unique_ptr<TestEndpoint> scripts;
  switch (kind) {
    case Kind::Basic:
      used = Squid(SquidOptions::Auth::Basic);
      StoreProxy(used->Port(), "alice", "s3cret");
      break;
    case Kind::Ntlm:
      used = Squid(SquidOptions::Auth::Ntlm);
      // The NTLM user carries a domain prefix before the backslash.
      StoreProxy(used->Port(), "WORKGROUP\\alice", "s3cret");
      break;
    case Kind::Environment:
      used = Squid(SquidOptions::Auth::None);
      ::setenv("http_proxy", used->Url().c_str(), 1);
      break;
    case Kind::Script: {
      used = Squid(SquidOptions::Auth::None);
      other = Squid(SquidOptions::Auth::None);
      // For host relay.qep.test, dnsDomainIs matches the suffix .qep.test, so the script returns
      // used's port and falls back to DIRECT. Any other host gets other's port.
      const std::string script =
          "function FindProxyForURL(url, host) {\n"
          "  if (dnsDomainIs(host, '.qep.test')) return 'PROXY 127.0.0.1:" +
          used->PortText() + "; DIRECT';\n  return 'PROXY 127.0.0.1:" + other->PortText() + "';\n}";
      // Every request receives the script with status 200, whatever its path.
      scripts = std::make_unique<TestEndpoint>([script](const RecordedRequest&) { return Reply(200, script); });
      WriteAutoConfigUrl(settings_.Path(), scripts->BaseUrl() + "/proxy.pac");
      break;
    }
  }
  TFmMain& window = OpenConsole();
  // If the console never becomes ready, the log of the proxy it should have used is printed.
  ASSERT_TRUE(WaitUntil([&] { return Ready(window); }, 40s)) << used->Log();
  // The text of the first recorded box is printed when any appeared.
  EXPECT_EQ(boxes_.Count(), 0u) << (boxes_.Count() ? boxes_.Calls()[0].text : "");
  RunSession(window);
  // More than five requests through used shows that the session's traffic, not only a startup
  // probe, went through it.
  EXPECT_GT(used->Requests(), 5);
  if (other) {
    EXPECT_EQ(other->Requests(), 0) << "the script chose the other proxy for this host";
  }
  // The scheme the console should record: BASIC or NTLM for the two logon cases, empty for the
  // unauthenticated proxies.
  const char* scheme = kind == Kind::Basic ? "BASIC" : kind == Kind::Ntlm ? "NTLM" : "";
  EXPECT_EQ(window.Session().ProxyDefinition.AuthArt, scheme);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProxySessionTest,
                         ::testing::Values(Kind::Basic, Kind::Ntlm, Kind::Environment, Kind::Script),
                         [](const auto& p) {
                           switch (p.param) {
                             case Kind::Basic:
                               return "Basic";
                             case Kind::Ntlm:
                               return "Ntlm";
                             case Kind::Environment:
                               return "NamedByTheEnvironment";
                             case Kind::Script:
                               return "ChosenByAConfigurationScript";
                           }
                           // None of the four listed values reaches this line. It keeps the lambda
                           // returning on every path.
                           return "?";
                         });

// Reuses the fixture without a parameter so that TEST_F can be used.
class ProxyLogonTest : public ProxySessionTest {};

// The stored password is wrong: the dialog opens by itself, the corrected password
// connects, and the session runs, all without restarting the console.
TEST_F(ProxyLogonTest, CorrectedPasswordConnectsWithoutARestart) {
  const auto squid = Squid(SquidOptions::Auth::Basic);
  // The stored password is wrong, so the proxy refuses the first logon.
  StoreProxy(squid->Port(), "alice", "falsch");
  // The dialog runs its own modal loop; a timer inside it plays the user.
  bool checked = false;
  // Polls every 50 ms from inside the dialog's modal loop, because the dialog blocks the test's
  // own code until it closes.
  QTimer user;
  user.setInterval(50);
  QObject::connect(&user, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<TFmProxyEinst*>(widget);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      // Stopping before acting makes the timer answer the dialog only once.
      user.stop();
      checked = true;
      // The stored user name is prefilled in the dialog, and the explanation label is not empty.
      EXPECT_EQ(dialog->edUser->text(), "alice");
      EXPECT_FALSE(dialog->cbProxyErzw->isEnabled());
      EXPECT_FALSE(dialog->lbErklAuth->text().isEmpty());
      dialog->edPassw->setText("s3cret");
      // Accepting the dialog lets the console retry with the new password. Ready() waits on that
      // retry.
      dialog->btOk->click();
      return;
    }
  });
  user.start();
  TFmMain& window = OpenConsole();
  ASSERT_TRUE(WaitUntil([&] { return Ready(window); }, 40s));
  // Only the timer sets checked, and only after it found a visible dialog.
  EXPECT_TRUE(checked) << "the dialog was not shown";
  EXPECT_EQ(boxes_.Count(), 0u) << (boxes_.Calls().empty() ? "" : boxes_.Calls()[0].text);
  RunSession(window);
}

// --diagnose tells each case truthfully, and its exit code says whether the relay answered.
TEST_F(ProxyLogonTest, DiagnoseReportsEachCase) {
  const auto basic = Squid(SquidOptions::Auth::Basic);
  const auto refusing = Squid(SquidOptions::Auth::RefuseAll);
  struct Case {
    const char* what;
    unsigned short proxy;  // 0: none stored
    const char* password;
    int exitCode;
    std::vector<std::string> lines;
  };
  const std::string relayLine =
      std::string("relay server: ") + kRelayName + ", HTTP port " + relay_.HttpPortText();
  // Each expected line is a substring searched for in the output, not a whole-line match. The
  // German phrase fits the LANG value of de_DE.UTF-8 passed to the program.
  const Case cases[] = {
      {"basic",
       basic->Port(),
       "s3cret",
       0,
       {relayLine, "not reachable", "stored proxy: 127.0.0.1:" + basic->PortText() + ", user alice",
        "HTTP: the relay server answered through proxy 127.0.0.1:" + basic->PortText() + ", authentication BASIC",
        "result: the relay server answers"}},
      {"wrong password",
       basic->Port(),
       "falsch",
       1,
       {"hat die Anmeldung abgelehnt", "HTTP: no answer through proxy",
        "result: the relay server does not answer"}},
      {"refusing proxy", refusing->Port(), "", 1, {"403", "result: the relay server does not answer"}},
      {"no proxy", 0, "", 1, {"system proxy: none found", "HTTP: no answer directly"}},
  };
  for (const Case& c : cases) {
    // A fresh settings folder for each case. In the no-proxy case it stays empty.
    TempFolder settings("qep-diagnose");
    // The directory is switched only long enough for StoreProxy to write into the case's folder,
    // then the fixture's folder is restored.
    SetSettingsDirectory(settings.Path());
    if (c.proxy != 0) StoreProxy(c.proxy, "alice", c.password);
    SetSettingsDirectory(settings_.Path());
    const auto output = files_.Path() / "diagnose.out";
    // The program's output goes to a file, and its exit code is returned. The code is 0 only when
    // the relay answered, as in the basic case.
    const int code =
        RunProgram({QEPCONSOLE_PATH, "--diagnose", "--server", kRelayName, "--port", relay_.HttpPortText(),
                    "--fast-port", std::to_string(FreePort()), "--settings-dir", settings.Path().string()},
                   {{"http_proxy", ""}, {"QT_QPA_PLATFORM", "offscreen"}, {"LANG", "de_DE.UTF-8"}}, output);
    const std::string text = ReadWholeFile(output);
    EXPECT_EQ(code, c.exitCode) << c.what << "\n" << text;
    for (const std::string& line : c.lines) {
      EXPECT_NE(text.find(line), std::string::npos) << c.what << ": " << line << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace qep::test
