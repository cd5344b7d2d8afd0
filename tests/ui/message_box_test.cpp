// The console's reporter: a module below the user interface (the relay transport) reports
// through ShowMessageBox, and with the Qt reporter installed the user sees a real
// QMessageBox with that caption and text; the button clicked is what the module gets
// back. A box raised on a worker thread reaches the UI thread without holding the worker.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <optional>
#include <thread>

#include "console_fixture.h"
#include "transport/relay_commands.h"
#include "transport/transport_texts.h"
#include "ui/message_box.h"

namespace qep::test {
namespace {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class QtReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    previous_ = SetUserReporter(nullptr);
    InstallQtMessageBoxReporter();
  }
  void TearDown() override { SetUserReporter(previous_); }

  // Watches for the modal box while the caller's box runs its own event loop, notes what
  // it shows and presses `button`.
  void AnswerNextBoxWith(QMessageBox::StandardButton button) {
    auto* timer = new QTimer(QApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [this, timer, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      seen_ = SeenBox{box->windowTitle(), box->text(), box->icon()};
      timer->stop();
      timer->deleteLater();
      box->button(button)->click();
    });
    timer->start(10);
  }

  std::optional<SeenBox> seen_;
  UserReporter* previous_ = nullptr;
};

TEST_F(QtReporterTest, ATransportWarningIsShownAsAQtBox) {
  AnswerNextBoxWith(QMessageBox::Ok);
  ShowOutdatedModule();
  ASSERT_TRUE(seen_.has_value());
  EXPECT_EQ(seen_->title.toStdString(), TransportText("GlMessBox114"));
  EXPECT_EQ(seen_->text.toStdString(), TransportText("GlMessBox113"));
  EXPECT_EQ(seen_->icon, QMessageBox::Warning);
}

TEST_F(QtReporterTest, TheClickedButtonIsTheAnswer) {
  const struct {
    MessageBoxButtons buttons;
    QMessageBox::StandardButton click;
    MessageBoxAnswer answer;
  } cases[] = {
      {MessageBoxButtons::YesNo, QMessageBox::No, MessageBoxAnswer::No},
      {MessageBoxButtons::YesNo, QMessageBox::Yes, MessageBoxAnswer::Yes},
      {MessageBoxButtons::YesNoCancel, QMessageBox::Cancel, MessageBoxAnswer::Cancel},
      {MessageBoxButtons::OkCancel, QMessageBox::Cancel, MessageBoxAnswer::Cancel},
  };
  for (const auto& c : cases) {
    seen_.reset();
    AnswerNextBoxWith(c.click);
    EXPECT_EQ(ShowMessageBox("Frage", "Weiter?", MessageBoxIcon::Question, c.buttons), c.answer);
    ASSERT_TRUE(seen_.has_value());
    EXPECT_EQ(seen_->icon, QMessageBox::Question);
  }
}

TEST_F(QtReporterTest, AWorkersBoxIsShownOnTheUiThreadWithoutHoldingTheWorker) {
  std::atomic<bool> workerDone{false};
  MessageBoxAnswer workerAnswer = MessageBoxAnswer::Cancel;
  std::thread worker([&] {
    workerAnswer =
        ShowMessageBox("Hinweis", "aus dem Hintergrund", MessageBoxIcon::Information, MessageBoxButtons::OkCancel);
    workerDone = true;
  });
  // The worker gets the first button at once, before anyone could have clicked.
  worker.join();
  EXPECT_TRUE(workerDone);
  EXPECT_EQ(workerAnswer, MessageBoxAnswer::Ok);
  AnswerNextBoxWith(QMessageBox::Ok);
  ASSERT_TRUE(WaitUntil([&] { return seen_.has_value(); }, std::chrono::seconds(5)));
  EXPECT_EQ(seen_->text, QString("aus dem Hintergrund"));
  EXPECT_EQ(seen_->icon, QMessageBox::Information);
}

}  // namespace
}  // namespace qep::test
