// The skinned look of the dialogs: the frame panel's helper (edits framed, buttons in the
// accent colours unless their Tag is 9), the dialog base with its header and close button,
// the recolouring of image lists, and the colours and drawing of the report rows.
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTreeView>

#include "console_fixture.h"
#include "ui/monitor_custom_form.h"
#include "ui/skin.h"

namespace qep::test {
namespace {

// Three distinct values, so each check shows which field of the accent colours was applied.
constexpr AccentColours kBrand{0x112233, 0x445566, 0x778899};

class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }
};

TEST_F(SkinTest, FramePanelFramesEveryEditAndColoursButtonsExceptTagNine) {
  TRbPanel panel;
  panel.resize(300, 200);
  std::vector<QLineEdit*> edits;
  // Three edits 30 px apart; the third is hidden before skinning to check that its frame follows
  // it later.
  for (int i = 0; i < 3; ++i) {
    auto* edit = new QLineEdit(&panel);
    edit->setObjectName(QString("ed%1").arg(i));
    edit->setGeometry(20, 20 + 30 * i, 100, 20);
    edits.push_back(edit);
  }
  edits[2]->hide();
  auto* button = new TRbButton(&panel);
  auto* kept = new TRbButton(&panel);
  // Tag 9 exempts a button from recolouring, so its colours are read beforehand to compare
  // afterwards.
  SetTag(*kept, 9);
  const std::uint32_t keptOver = kept->OverTo(), keptDefault = kept->DefaultTo();
  SkinFramePanel(panel, kBrand);

  EXPECT_EQ(panel.Color(), kBrand.Panel);
  EXPECT_EQ(button->OverTo(), kBrand.SelectedFill);
  EXPECT_EQ(button->DefaultTo(), kBrand.Panel);
  EXPECT_EQ(kept->OverTo(), keptOver);
  EXPECT_EQ(kept->DefaultTo(), keptDefault);
  // One frame is made per edit, including the hidden one, and none for buttons: 3 direct TShape
  // children.
  const auto frames = panel.findChildren<TShape*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(frames.size(), 3);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // Frames are found by the edit's name plus "Rahmen" and reach 2 px further left and right and
    // 1 px further up and down: an edit at (20, 20, 100×20) gets a frame at (18, 19, 104×22).
    const auto* frame = panel.findChild<TShape*>(edits[i]->objectName() + "Rahmen");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->geometry(), edits[i]->geometry().adjusted(-2, -1, 2, 1));
    EXPECT_EQ(edits[i]->palette().color(QPalette::Base), QColor(Qt::white));
  }
  // A frame goes with its edit when the edit is shown or moved later.
  const auto* hiddenFrame = panel.findChild<TShape*>("ed2Rahmen");
  // The hidden edit's frame starts hidden, appears with it, and takes its new place after a move.
  EXPECT_TRUE(hiddenFrame->isHidden());
  edits[2]->show();
  EXPECT_FALSE(hiddenFrame->isHidden());
  panel.show();
  edits[2]->move(40, 100);
  EXPECT_FALSE(hiddenFrame->isHidden());
  EXPECT_EQ(hiddenFrame->geometry(), edits[2]->geometry().adjusted(-2, -1, 2, 1));
}

TEST_F(SkinTest, DialogBaseHasHeaderTitleCloseButtonAndStartsOnce) {
  // Overrides StartTick to count how often the start timer hands over.
  struct Probe : TMonitorCustomForm {
    Probe() : TMonitorCustomForm(kBrand, nullptr, "FmProbe", 320, 240) {}
    int starts = 0;
    void StartTick() override { ++starts; }
  } dialog;
  EXPECT_EQ(dialog.objectName().toStdString(), "FmProbe");
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  // The header is 50 px high, inside the 2-pixel border.
  EXPECT_EQ(dialog.shObenFenst09->height(), 50);  // inside the 2-pixel border: 52 from the top
  EXPECT_EQ(dialog.divUeberschr->geometry().topLeft(), QPoint(8, 34));
  EXPECT_EQ(dialog.rbtClose->geometry(), QRect(6, 6, 20, 20));
  EXPECT_EQ(dialog.rbtClose->toolTip().toStdString(), "Schließen");
  dialog.show();
  // The start timer fires once after show() and then stops, so StartTick runs once.
  ASSERT_TRUE(WaitUntil([&] { return dialog.starts == 1; }));
  EXPECT_FALSE(dialog.TimCustFrmStart->isActive());
  // Hover lights the close button's border, pressing moves it by a pixel.
  emit dialog.rbtClose->MouseEntered();
  EXPECT_EQ(dialog.rbtClose->BorderColor(), kBrand.SelectedBorder);
  emit dialog.rbtClose->MouseLeft();
  EXPECT_EQ(dialog.rbtClose->BorderColor(), kSilver);
  emit dialog.rbtClose->pressed();
  // Pressing moves the button by one pixel right and down, and releasing moves it back.
  EXPECT_EQ(dialog.rbtClose->pos(), QPoint(7, 7));
  emit dialog.rbtClose->released();
  EXPECT_EQ(dialog.rbtClose->pos(), QPoint(6, 6));
  dialog.rbtClose->click();
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SkinTest, ImageListRecolouringIsIdempotentAndTagNineIsLeftAlone) {
  QPixmap picture(4, 4);
  picture.fill(WinColour(kDesignColourA));
  TImageList list, kept;
  list.Images = {picture, picture};
  kept.Images = {picture};
  SetTag(kept, 9);
  // Pixels of the design colour become the accent colour; a second run must give the same image,
  // so repeated skinning is harmless.
  RecolourImageList(list, kDesignColourA, kBrand.SelectedBorder);
  const QImage once = list.Images[1].toImage();
  RecolourImageList(list, kDesignColourA, kBrand.SelectedBorder);
  EXPECT_EQ(list.Images[1].toImage(), once);
  EXPECT_EQ(QColor(once.pixel(2, 2)), WinColour(kBrand.SelectedBorder));
  // A list tagged 9 keeps its original colours.
  RecolourImageList(kept, kDesignColourA, kBrand.SelectedBorder);
  EXPECT_EQ(QColor(kept.Images[0].toImage().pixel(2, 2)), WinColour(kDesignColourA));
}

TEST_F(SkinTest, RowColoursFollowFocusAndReachability) {
  struct Case {
    bool focused;
    int image;
    RowColours host;
  };
  // Focused rows use the accent colours except image 1 (not reachable), which gets silver and
  // light grey. Unfocused rows are white, with grey text for image 1. The third value is the text
  // colour.
  const Case cases[] = {
      {true, 0, {kBrand.SelectedBorder, kBrand.SelectedFill, 0x000000}},
      {true, 1, {kSilver, kLightGrey, 0x000000}},
      {true, 5, {kBrand.SelectedBorder, kBrand.SelectedFill, 0x000000}},
      {false, 0, {kWhite, kWhite, 0x000000}},
      {false, 1, {kWhite, kWhite, kGreyText}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostRowColours(c.focused, c.image, kBrand), c.host) << c.focused << c.image;
  // Segment rows depend only on focus, not on an image.
  EXPECT_EQ(SegmentRowColours(true, kBrand), (RowColours{kBrand.SelectedBorder, kBrand.SelectedFill, 0x000000}));
  EXPECT_EQ(SegmentRowColours(false, kBrand), (RowColours{kWhite, kWhite, 0x000000}));
}

TEST_F(SkinTest, ReportRowsArePaintedInTheirColours) {
  QStandardItemModel model(2, 2);
  model.setData(model.index(0, 0), "SEG\\host-a");
  model.setData(model.index(1, 0), "SEG\\host-b");
  // Image 1 marks the second row as unreachable; it is not selected.
  model.setData(model.index(1, 0), 1, Qt::UserRole);  // cannot be reached
  QTreeView view;
  view.setModel(&model);
  view.setItemDelegate(new TReportRowDelegate(TReportRowDelegate::Kind::Host, kBrand, &view));
  view.resize(300, 120);
  // The whole first row is selected and current, so it is drawn focused.
  view.setCurrentIndex(model.index(0, 0));
  view.selectionModel()->select(model.index(0, 0),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view.show();
  ASSERT_TRUE(WaitUntil([&] { return view.isVisible(); }));
  // The viewport is grabbed and each row is sampled 3 px inside the right edge of column 1, at its
  // vertical centre.
  const QImage shot = view.viewport()->grab().toImage();
  const QRect first = view.visualRect(model.index(0, 1));
  const QRect second = view.visualRect(model.index(1, 1));
  // The focused row is filled with SelectedFill; the unfocused, unreachable row is drawn on white.
  EXPECT_EQ(QColor(shot.pixel(first.right() - 3, first.center().y())), WinColour(kBrand.SelectedFill));
  EXPECT_EQ(QColor(shot.pixel(second.right() - 3, second.center().y())), QColor(Qt::white));
}

}  // namespace
}  // namespace qep::test
