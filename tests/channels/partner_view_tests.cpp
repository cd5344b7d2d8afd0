// The partner view on its own (offscreen platform): button events become click codes
// (a double click gives 3, 4, 7, 3, 4; Ctrl before Shift; the middle button nothing),
// painted strips land at their rows of the viewer bitmap, the cursor layer sits at its
// picture coordinates and follows stretching, and the published geometry maps a stretched
// view onto the partner's screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>

#include "channels/live_queues.h"
#include "platform/services/memory_platform.h"
#include "ui/partner_view.h"

namespace qep {
namespace {

// Each test gets a fresh window whose scroll area holds a label as the image, with a partner view
// wired to the shared context and the click and key queues, on a 1280 by 1020 bitmap.
class PartnerViewTest : public ::testing::Test {
 protected:
  // The platform variable must be set before QApplication exists; argc and argv are static because
  // QApplication keeps references to them for its whole life.
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "partner_view_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  // The application goes before the program's static objects do.
  static void TearDownTestSuite() { app_.reset(); }
  // The scroll area is owned by the window and the label by the scroll area once setWidget takes
  // it, so resetting window_ frees them.
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(700, 500);
    scroll_ = new QScrollArea(window_.get());
    scroll_->setGeometry(0, 0, 700, 500);
    image_ = new QLabel;
    scroll_->setWidget(image_);
    view_ = new TPartnerView(window_.get(), scroll_, image_, context_, clicks_, keys_,
                             std::make_unique<MemoryKeyboardState>(), [] { return true; });
    view_->PrepareBitmap(1280, 1020);
    window_->show();
  }
  // The event is aimed at point 10,10 of the label and sent synchronously, so its click codes are
  // queued when the call returns.
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(10, 10), image_->mapToGlobal(QPointF(10, 10)), button, button, mods);
    QApplication::sendEvent(image_, &event);
  }
  // Draining the queue lets each expectation see only the codes since the previous call.
  std::vector<std::string> Clicks() { return clicks_.TakeAll(); }

  static std::unique_ptr<QApplication> app_;
  TLiveContext context_;
  TLineQueue clicks_, keys_;
  std::unique_ptr<QWidget> window_;
  QScrollArea* scroll_ = nullptr;
  QLabel* image_ = nullptr;
  TPartnerView* view_ = nullptr;
};

std::unique_ptr<QApplication> PartnerViewTest::app_;

using Codes = std::vector<std::string>;

TEST_F(PartnerViewTest, ButtonEventsBecomeClickCodes) {
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
  // Qt sends a double-click event in place of the second press.
  Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
  EXPECT_EQ(Clicks(), (Codes{"3", "4", "7", "3", "4"}));
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonPress, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, Qt::RightButton);
  // The middle button adds nothing, so the list ends with the right button's two codes.
  Mouse(QEvent::MouseButtonPress, Qt::MiddleButton);
  Mouse(QEvent::MouseButtonRelease, Qt::MiddleButton);
  EXPECT_EQ(Clicks(), (Codes{"5", "6", "8", "9", "1", "2"}));
}

TEST_F(PartnerViewTest, StripsLandAtTheirRows) {
  StripImage strip(1280, 170, PixelFormat::Rgb565);
  // All bits set in every byte of a row is white in RGB565.
  for (int y = 0; y < 170; ++y) std::fill_n(strip.RowFromTop(y), strip.Stride(), 0xFF);  // white
  // Strip 5 of height 170 starts at row 5 * 170 = 850 and reaches the bitmap's last row, 850 + 170
  // - 1 = 1019.
  view_->PaintStrip(5, 5 * 170, strip);
  QApplication::processEvents();
  const QImage bitmap = view_->ViewerBitmap();
  ASSERT_EQ(bitmap.size(), QSize(1280, 1020));
  // The row just above the strip keeps the prepared bitmap's background.
  EXPECT_EQ(bitmap.pixel(0, 849) & 0xFFFFFF, 0x303030u);
  EXPECT_EQ(bitmap.pixel(0, 850) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(bitmap.pixel(1279, 1019) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(PartnerViewTest, CursorLayerFollowsStretching) {
  ArgbPicture shape;
  shape.width = shape.height = 32;
  shape.argb.assign(32 * 32, 0xFF000000u);
  view_->SetCursorShape(shape);
  // The layer is expected at 98,48 with the shape's 32 by 32 size.
  view_->MoveCursorLayer(98, 48, 130, 80);
  QApplication::processEvents();
  EXPECT_TRUE(view_->CursorLayerShown());
  auto* layer = image_->findChild<QLabel*>("CursorLayer");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->geometry(), QRect(98, 48, 32, 32));
  // The first click turns scaling on; the second, at 797, turns it off and marks the change as the
  // user's.
  view_->btSkalierenClick(true);
  EXPECT_TRUE(view_->Scaled());
  EXPECT_FALSE(view_->ScalingOffByUser());
  // The stretch factor is the label's width over the bitmap's; a pixel of slack allows for
  // rounding.
  const double fx = double(image_->width()) / 1280;
  EXPECT_NEAR(layer->geometry().left(), 98 * fx, 1.0);
  view_->PublishGeometry();
  const ViewGeometry g = context_.View();
  EXPECT_TRUE(g.scaled);
  EXPECT_EQ(g.displayRight, image_->width());
  view_->btSkalierenClick(true);
  EXPECT_FALSE(view_->Scaled());
  EXPECT_TRUE(view_->ScalingOffByUser());
  EXPECT_EQ(image_->size(), QSize(1280, 1020));
}

TEST_F(PartnerViewTest, KeysOfTheWindowBecomeKeyRecords) {
  window_->activateWindow();
  scroll_->setFocus();
  QApplication::processEvents();
  // Without an active window no key events reach the view, so the test cannot run.
  if (!window_->isActiveWindow()) GTEST_SKIP() << "this platform activates no window";
  // The in-memory keyboard takes the native code for the key's keysym.
  auto key = [&](QEvent::Type type, int qtKey, quint32 keysym, Qt::KeyboardModifiers mods) {
    QKeyEvent event(type, qtKey, mods, keysym, 0, 0);
    // Sent to the focused widget when there is one, as a real key would go.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : window_.get(), &event);
    return event.isAccepted();
  };
  key(QEvent::KeyPress, Qt::Key_A, 0x61, Qt::ShiftModifier);
  key(QEvent::KeyRelease, Qt::Key_A, 0x61, Qt::ShiftModifier);
  key(QEvent::KeyPress, Qt::Key_Left, 0xFF51, Qt::NoModifier);
  key(QEvent::KeyRelease, Qt::Key_Left, 0xFF51, Qt::NoModifier);
  key(QEvent::KeyPress, Qt::Key_Control, 0xFFE3, Qt::NoModifier);
  // Five events, the press and release of A, of Left and the press of Control, give these three
  // records.
  EXPECT_EQ(keys_.TakeAll(), (std::vector<std::string>{"\x02"
                                                       "41100",
                                                       "\x02"
                                                       "25000",
                                                       "\x02"
                                                       "11010"}));
}

}  // namespace
}  // namespace qep
