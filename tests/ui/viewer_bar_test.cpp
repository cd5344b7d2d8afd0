// The compact bar of a live session on the offscreen platform: keys typed while the bar is
// shown never reach one of its buttons, so a space typed into the viewer cannot press the
// direction switch (or any other button) after Tab moved the focus along.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>

#include <fstream>

#include "console_fixture.h"
#include "platform/settings_store.h"
#include "ui/fm_main.h"

namespace qep::test {
namespace {

class ViewerBarTest : public ::testing::Test {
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
    options.Port = std::to_string(FreePort());  // nobody answers: the bar is all this test needs
    options.FastPort = std::to_string(FreePort());
    window_ = std::make_unique<TFmMain>(std::move(options));
    window_->show();
  }
  void TearDown() override {
    window_.reset();
    SetSettingsDirectory({});
  }

  // Press and release of a key at the widget that has the focus (the window without one).
  void Type(int key, const QString& text) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, key, Qt::NoModifier, text);
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
      QApplication::sendEvent(target, &event);
    }
  }

  TempFolder settings_, runtime_, files_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<TFmMain> window_;
};

TEST_F(ViewerBarTest, TabAndSpaceNeverPressABarButton) {
  window_->ShowCompactPanel();
  window_->activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return window_->isActiveWindow(); }, 5s));
  auto* viewer = window_->findChild<QScrollArea*>("scbSchirm");
  ASSERT_NE(viewer, nullptr);
  viewer->setFocus();
  auto* bar = window_->findChild<QWidget*>("panQepModKomp");
  ASSERT_NE(bar, nullptr);
  int pressed = 0;
  for (QAbstractButton* button : bar->findChildren<QAbstractButton*>()) {
    QObject::connect(button, &QAbstractButton::clicked, window_.get(), [&pressed] { ++pressed; });
  }
  // However often Tab is typed, the focus never lands on the bar; a space then presses nothing.
  for (int round = 0; round < 12; ++round) {
    Type(Qt::Key_Tab, "\t");
    const QWidget* focus = QApplication::focusWidget();
    EXPECT_FALSE(focus != nullptr && bar->isAncestorOf(focus)) << focus->objectName().toStdString();
    Type(Qt::Key_Space, " ");
  }
  EXPECT_EQ(pressed, 0);
  EXPECT_FALSE(window_->Session().SwitchRunning());
}

}  // namespace
}  // namespace qep::test
