// The main window's direct symbol: shown with the listener's port as its hint, crossed out
// with the unavailable hint when the relay server cannot reach the console, and a click on
// it asks whether to open the document about direct mode.
#include <gtest/gtest.h>

#include <QLabel>

#include <fstream>

#include "console_fixture.h"
#include "platform/settings_store.h"
#include "ui/fm_main.h"

namespace qep::test {
namespace {

// The window is built but not shown. Its port comes from FreePort with nothing listening there, so
// no server takes part.
class DirectSymbolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    SetSettingsDirectory(settings_.Path());
    ::setenv("QEP_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    const auto program = files_.Path() / "qepconsole-plain";
    std::ofstream(program) << "a console program file without a customisation block";
    ConsoleOptions options;
    options.ProgramFile = program;
    options.LocaleCode = "DEU";
    options.Timings = SessionTimings::Quick();
    options.WatchScrollLock = false;
    options.Server = "127.0.0.1";
    options.Port = std::to_string(FreePort());
    options.FastPort = std::to_string(FreePort());
    window_ = std::make_unique<TFmMain>(std::move(options));
  }
  void TearDown() override {
    window_.reset();
    SetSettingsDirectory({});
  }

  TempFolder settings_, runtime_, files_;
  // The recorder answers No, so the click's question does not go on to open the document.
  MessageBoxRecorder boxes_{MessageBoxAnswer::No};
  std::unique_ptr<TFmMain> window_;
};

// The symbol is hidden until ShowDirectSymbol is called through the SessionView interface. The
// flag switches the picture: the image captured after true must differ from the one after false.
TEST_F(DirectSymbolTest, TheSymbolCarriesTheListenersPortOrTheUnavailableHint) {
  auto* symbol = window_->findChild<QLabel*>("ImgQEPDirect");
  ASSERT_NE(symbol, nullptr);
  EXPECT_TRUE(symbol->isHidden());
  SessionView& view = *window_;
  view.ShowDirectSymbol("QEPDirect Port aufgeschaltet: 60775", true);
  EXPECT_FALSE(symbol->isHidden());
  EXPECT_EQ(symbol->toolTip().toStdString(), "QEPDirect Port aufgeschaltet: 60775");
  const QImage open = symbol->pixmap().toImage();
  view.ShowDirectSymbol("QEPDirect nicht verfügbar!!! Klicken sie auf das Symbol für weitere Informationen...",
                        false);
  EXPECT_EQ(symbol->toolTip().toStdString(),
            "QEPDirect nicht verfügbar!!! Klicken sie auf das Symbol für weitere Informationen...");
  EXPECT_NE(symbol->pixmap().toImage(), open);
}

// Exactly one box is expected.
TEST_F(DirectSymbolTest, AClickAsksWhetherToOpenTheDocument) {
  window_->ImgQEPDirectClick();
  ASSERT_EQ(boxes_.Count(), 1u);
  const auto call = boxes_.Calls().front();
  EXPECT_EQ(call.caption, "QEPDirect");
  EXPECT_EQ(call.buttons, MessageBoxButtons::YesNo);
  EXPECT_EQ(call.icon, MessageBoxIcon::Warning);
  // rfind at position 0 checks that the text starts with this prefix. The message breaks lines
  // with \r\n.
  EXPECT_EQ(
      call.text.rfind("QEPDirect ist ein zusätzliches Protokoll des QEP Servers, das eine \r\ngesicherte Art", 0),
      0u);
  EXPECT_NE(call.text.find("Soll die Webseite geöffnet werden?\r\n"), std::string::npos);
}

}  // namespace
}  // namespace qep::test
