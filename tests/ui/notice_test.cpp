// The notice window: its layout for each kind, the picture that runs through a direction
// switch, closing by itself after its ticks, and OK.
#include <QPointer>
#include <QTimer>

#include "config/language.h"
#include "config/message_tables.h"
#include "console_fixture.h"
#include "ui/fm_meld.h"

namespace qep::test {
namespace {

// Tests the notice window TFmMeld for four kinds. Each notice is created with delete-on-close and
// watched through a QPointer, so a closed notice shows up as a null pointer. SetUp creates and
// fills the language store only when it is missing or empty and selects German, so texts and the
// heading match. The layout checks chain downward from the memo, and the timer's ticks are counted
// until the window deletes itself.
class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    TLanguage* store = LanguageStore();
    if (!store) store = &CreateLanguageStore();
    if (store->Languages().empty()) FillLanguageStore(*store);
    store->SetLanguage("DE");
  }
};

struct KindCase {
  int kind;
  const char* key;
  int memoHeight;
  int picture;
  int ticksToClose;
};

class NoticeKindTest : public NoticeTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(NoticeKindTest, IsLaidOutForItsKindAndClosesByItself) {
  const KindCase& c = GetParam();
  auto* notice = new TFmMeld(c.kind, "http://www.qepworks.net", AccentColours{}, nullptr, 20);
  QPointer<TFmMeld> alive = notice;
  // Closing deletes the notice, which is how alive and the wait below notice that it has closed.
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->ShowContent(c.key);
  notice->show();
  EXPECT_EQ(notice->lbDivMeldUeberschr->text().toStdString(), "Benachrichtigung");
  EXPECT_EQ(notice->meMeldung->toPlainText(), QString::fromStdString(DisplayText(LookupText(c.key))));
  EXPECT_EQ(notice->meMeldung->height(), c.memoHeight);
  EXPECT_EQ(notice->meMeldung->x(), 60);
  EXPECT_EQ(notice->PictureIndex(), c.picture);
  // Each block sits 15 pixels below the one above it. With kind 3 the picture is 40 plus 15 below
  // the memo's top.
  EXPECT_EQ(notice->ImgMeldung->y(), notice->meMeldung->y() + c.memoHeight + 15);
  EXPECT_EQ(notice->UrlQEP->y(), notice->ImgMeldung->y() + 54 + 15);
  EXPECT_EQ(notice->shOk->y(), notice->UrlQEP->y() + notice->UrlQEP->height() + 15);
  // The window ends half an OK button's height below the button.
  EXPECT_EQ(notice->height(), notice->shOk->y() + notice->shOk->height() + notice->shOk->height() / 2);
  EXPECT_EQ(notice->width(), 242);
  std::vector<int> pictures;
  // The lambda is bound to the notice, so it is disconnected when the notice deletes itself; until
  // then it records the picture at every tick.
  QObject::connect(notice->TimSchl, &QTimer::timeout, notice, [&] { pictures.push_back(notice->PictureIndex()); });
  ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
  EXPECT_EQ(static_cast<int>(pictures.size()), c.ticksToClose);
  if (c.kind == 3) {
    // Kind 3 starts on picture 1 and cycles 2, 3, 4, 1 on its ticks.
    EXPECT_EQ(pictures, (std::vector<int>{2, 3, 4, 1, 2, 3}));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoticeKindTest,
                         ::testing::Values(KindCase{3, "MeldBlickRichtGew", 40, 1, 6},
                                           KindCase{4, "Meld102", 30, 0, 8}, KindCase{7, "Meld104", 30, 0, 8},
                                           KindCase{9, "Meld105", 30, 6, 8}));

TEST_F(NoticeTest, OkClosesAtOnceAndTheMarksShowBesideThePicture) {
  auto* notice = new TFmMeld(3, "http://www.qepworks.net", AccentColours{}, nullptr);
  QPointer<TFmMeld> alive = notice;
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->ShowContent("MeldBlickRichtGew");
  notice->show();
  EXPECT_TRUE(notice->rufz1->isHidden());
  // The calling marks stay hidden until they are asked for, then appear side by side with the same
  // image.
  notice->ShowCallingMarks();
  EXPECT_FALSE(notice->rufz1->isHidden());
  EXPECT_FALSE(notice->rufz2->isHidden());
  EXPECT_EQ(notice->rufz1->y(), notice->rufz2->y());
  EXPECT_EQ(notice->rufz2->pixmap().toImage(), notice->rufz1->pixmap().toImage());
  QTimer::singleShot(0, notice->shOk, &QAbstractButton::click);  // a click as the event loop delivers it
  ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
}

}  // namespace
}  // namespace qep::test
