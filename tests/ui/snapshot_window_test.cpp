// The snapshot window's failures on the offscreen platform: a downloaded snapshot that is
// not a picture opens no (empty) window but a warning box, and a save that cannot be
// written says so instead of looking saved (no hint left, no file left behind). A picture
// that loads is shown and saved.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QWidget>

#include <fstream>

#include "config/language.h"
#include "console_fixture.h"
#include "ui/fm_akt_schirm_oper.h"

namespace qep::test {
namespace {

class SnapshotWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    if (!LanguageStore()) {
      FillLanguageStore(CreateLanguageStore());
    }
    LanguageStore()->SetLanguage("DE");
    main_ = std::make_unique<QWidget>();
  }
  static std::vector<std::uint8_t> BmpOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return {bytes.begin(), bytes.end()};
  }
  static int SnapshotWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      count += qobject_cast<TFmAktSchirmOper*>(widget) != nullptr;
    return count;
  }

  TempFolder files_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<QWidget> main_;  // the snapshot window's owner
};

TEST_F(SnapshotWindowTest, ASnapshotThatIsNoPictureOpensNoWindowButABox) {
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {},                                      // nothing arrived
      {'B', 'M', 0x10, 0, 0, 0},               // a BMP header cut short
      std::vector<std::uint8_t>(5000, 0x5A)};  // bytes of something else
  for (const auto& file : damaged) {
    boxes_.Clear();
    EXPECT_EQ(ShowPartnerSnapshotWindow(main_.get(), file), nullptr) << file.size();
    EXPECT_EQ(SnapshotWindows(), 0);
    ASSERT_EQ(boxes_.Count(), 1u) << file.size();
    EXPECT_EQ(boxes_.Calls()[0].caption, "Hinweis");
    EXPECT_EQ(boxes_.Calls()[0].text.find(
                  "Fehler beim Anzeigen des Partnerschirms.\r\n\r\nTechnische Information:\r\n["),
              0u)
        << boxes_.Calls()[0].text;
  }
}

TEST_F(SnapshotWindowTest, APictureIsShownAndSavedAndAFailedSaveSaysSo) {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(QColor(0x20, 0x80, 0xC0));
  TFmAktSchirmOper* window = ShowPartnerSnapshotWindow(main_.get(), BmpOf(picture));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Picture().size(), QSize(64, 48));
  const std::string saved = window->btSpeichernClick(files_.Path().string());
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(QImage(QString::fromStdString(saved)).pixel(10, 10), picture.pixel(10, 10));
  EXPECT_EQ(boxes_.Count(), 0u);

  // The target folder is a file: nothing can be written there.
  const auto notAFolder = files_.Path() / "not-a-folder";
  std::ofstream(notAFolder) << "a file";
  EXPECT_EQ(window->btSpeichernClick(notAFolder.string()), "");
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text.find("Der Schirm konnte nicht gespeichert werden!"), 0u)
      << boxes_.Calls()[0].text;
  const auto* hint = window->findChild<QWidget*>("hiSchirmGesp");
  ASSERT_NE(hint, nullptr);
  EXPECT_FALSE(hint->isVisible());
  window->close();
}

}  // namespace
}  // namespace qep::test
