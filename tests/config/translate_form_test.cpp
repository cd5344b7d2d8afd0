/*
 * Runs TranslateForm on real Qt widgets. The store finds the form entry by the window's object
 * name, and applies each named child's filed texts according to the kind KindOfComponent gives it.
 * KindOfComponent decides from the Qt class or from a qepKind property. Texts are picked per
 * component in the current language. A window or component without a matching entry keeps its
 * design-time texts. The fixture builds one window with a widget of each kind, files German texts
 * for most of them and English texts for two.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "config/language.h"
#include "config/locale_language.h"
#include "config/translate_form.h"

namespace qep {
namespace {

// Real widgets on the offscreen platform.
class TranslateFormTest : public ::testing::Test {
 protected:
  // A single QApplication is shared by the whole binary. Qt requires argc and argv to stay valid
  // for the application's lifetime, hence the statics. The offscreen platform lets widgets exist
  // without a display.
  static void SetUpTestSuite() {
    if (!qApp) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "config_tests";
      static char* argv[] = {name, nullptr};
      static std::unique_ptr<QApplication> app = std::make_unique<QApplication>(argc, argv);
    }
  }

  void SetUp() override {
    store_.AddLanguage("DE");
    store_.AddLanguage("EN");
    store_.SetDefaultLanguage("EN");

    window_ = std::make_unique<QWidget>();
    window_->setObjectName("FmTest");
    window_->setWindowTitle("design title");
    auto* layout = new QVBoxLayout(window_.get());
    button_ = Named(new QPushButton("int button", window_.get()), "btOk");
    button_->setToolTip("design hint");
    label_ = Named(new QLabel("int label", window_.get()), "lbTitel");
    // A label with a pixmap and no text, which is classed as an image.
    image_ = Named(new QLabel(window_.get()), "ImgSymbol");
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    image_->setPixmap(pixmap);
    // A plain widget carrying a caption property is classed as a panel, and its caption text goes
    // into that property.
    panel_ = Named(new QWidget(window_.get()), "rbPanRahmen");
    panel_->setProperty("caption", "int panel");
    menu_ = Named(new QMenu("int menu", window_.get()), "meitSprache");
    action_ = Named(menu_->addAction("int action"), "meitDeutsch");
    group_ = Named(new QGroupBox("int group", window_.get()), "rgAuswahl");
    auto* groupLayout = new QVBoxLayout(group_);
    // Three design-time buttons, so that filing two or four items tests both fewer and more.
    for (const char* text : {"int a", "int b", "int c"}) groupLayout->addWidget(new QRadioButton(text, group_));
    list_ = Named(new QTreeWidget(window_.get()), "lvHosts");
    list_->setColumnCount(3);
    list_->setHeaderLabels({"c0", "c1", "c2"});
    // Has no object name, so no entry can match it.
    unnamed_ = new QLabel("unnamed", window_.get());
    for (QWidget* w : std::initializer_list<QWidget*>{button_, label_, image_, panel_, group_, list_, unnamed_})
      layout->addWidget(w);
  }

  template <typename T>
  static T* Named(T* object, const char* name) {
    object->setObjectName(name);
    return object;
  }

  // Files German and English texts for the test window.
  void FileBothLanguages() {
    // The form entry is created once. Switching language between the AddText calls files each
    // batch under DE or EN, and the empty component name holds the window title.
    TLangForm& form = store_.FormEntry("FmTest");
    store_.SetLanguage("DE");
    store_.AddText(form, "", "Fenstertitel");
    store_.AddText(form, "btOk", "Weiter", std::nullopt, "Weiter klicken");
    // The \n\r break is expected to show as a single \n.
    store_.AddText(form, "lbTitel", "Überschrift\n\rzweite Zeile");
    // The caption filed for an image is not applied, only its hint.
    store_.AddText(form, "ImgSymbol", "ignored caption", std::nullopt, "Symbolhinweis");
    store_.AddText(form, "rbPanRahmen", "Rahmen", std::nullopt, "Rahmenhinweis");
    store_.AddText(form, "meitSprache", "Sprache");
    // Its hint is filed but never applied, because the action's tooltip ends up equal to its
    // caption.
    store_.AddText(form, "meitDeutsch", "Deutsch", std::nullopt, "not applied");
    store_.AddText(form, "rgAuswahl", "Auswahl", "eins\r\nzwei", "Gruppenhinweis");
    // The items fill the list's header columns in order, and no caption is filed.
    store_.AddText(form, "lvHosts", std::nullopt, "Hostname\rStatus", "Listenhinweis");
    // A component that does not exist on the window is skipped without error.
    store_.AddText(form, "noSuchComponent", "nirgends");
    store_.SetLanguage("EN");
    store_.AddText(form, "btOk", "Next", std::nullopt, "Click next");
    store_.AddText(form, "meitSprache", "Language");
  }

  TLanguage store_;
  std::unique_ptr<QWidget> window_;
  QPushButton* button_ = nullptr;
  QLabel* label_ = nullptr;
  QLabel* image_ = nullptr;
  QWidget* panel_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* action_ = nullptr;
  QGroupBox* group_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLabel* unnamed_ = nullptr;
};

// A label counts as an image only because it holds a pixmap. A widget with a caption property
// counts as a panel, both menus and actions are menu items, and the window itself is Other.
TEST_F(TranslateFormTest, KindsOfStandardWidgets) {
  struct Case {
    QObject* object;
    ComponentKind kind;
  };
  const Case cases[] = {
      {button_, ComponentKind::Button},    {label_, ComponentKind::Label},   {image_, ComponentKind::Image},
      {panel_, ComponentKind::Panel},      {menu_, ComponentKind::MenuItem}, {action_, ComponentKind::MenuItem},
      {group_, ComponentKind::RadioGroup}, {list_, ComponentKind::ListView}, {window_.get(), ComponentKind::Other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KindOfComponent(*c.object), c.kind) << c.object->objectName().toStdString();
  // A skinned class states its kind when its Qt base would mislead.
  QWidget skinnedButton;
  skinnedButton.setProperty("qepKind", "button");
  EXPECT_EQ(KindOfComponent(skinnedButton), ComponentKind::Button);
}

// Empty parts are applied rather than skipped, which is why a filed hint of "" clears a
// design-time tooltip.
TEST_F(TranslateFormTest, GermanTextsAppliedByKind) {
  FileBothLanguages();
  store_.SetLanguage("DE");
  store_.TranslateForm(*window_);
  EXPECT_EQ(window_->windowTitle(), "Fenstertitel");
  EXPECT_EQ(button_->text(), "Weiter");
  EXPECT_EQ(button_->toolTip(), "Weiter klicken");
  EXPECT_EQ(label_->text(), "Überschrift\nzweite Zeile");
  EXPECT_EQ(label_->toolTip(), "");  // an empty hint clears the design-time hint
  EXPECT_EQ(image_->toolTip(), "Symbolhinweis");
  EXPECT_FALSE(image_->pixmap().isNull());  // an image keeps its picture
  EXPECT_EQ(panel_->property("caption").toString(), "Rahmen");
  EXPECT_EQ(panel_->toolTip(), "Rahmenhinweis");
  EXPECT_EQ(menu_->title(), "Sprache");
  EXPECT_EQ(action_->text(), "Deutsch");
  EXPECT_EQ(action_->toolTip(), "Deutsch");  // menu items take the caption only
  EXPECT_EQ(group_->title(), "Auswahl");
  EXPECT_EQ(group_->toolTip(), "Gruppenhinweis");
  QStringList radioTexts;
  // Direct children only, plus the parent check, limit the list to radio buttons still owned by
  // the group.
  for (auto* radio : group_->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
    if (radio->parent() == group_) radioTexts << radio->text();
  EXPECT_EQ(radioTexts, (QStringList{"eins", "zwei"}));
  // Three columns, two lines: columns 0 and 1 only.
  EXPECT_EQ(list_->headerItem()->text(0), "Hostname");
  EXPECT_EQ(list_->headerItem()->text(1), "Status");
  EXPECT_EQ(list_->headerItem()->text(2), "c2");
  EXPECT_EQ(list_->toolTip(), "Listenhinweis");
  EXPECT_EQ(unnamed_->text(), "unnamed");
}

// Only btOk and meitSprache have English elements, and there is no fallback to German per
// component.
TEST_F(TranslateFormTest, EnglishFallsBackPerComponent) {
  FileBothLanguages();
  store_.SetLanguage("EN");
  store_.TranslateForm(*window_);
  EXPECT_EQ(button_->text(), "Next");
  EXPECT_EQ(menu_->title(), "Language");
  // Components with German texts only keep their design texts under English.
  EXPECT_EQ(label_->text(), "int label");
  EXPECT_EQ(window_->windowTitle(), "design title");
}

// Renaming the window to a form without an entry means nothing is applied, tooltips included.
TEST_F(TranslateFormTest, WindowWithoutEntryKeepsItsTexts) {
  FileBothLanguages();
  store_.SetLanguage("DE");
  window_->setObjectName("FmOther");
  store_.TranslateForm(*window_);
  EXPECT_EQ(window_->windowTitle(), "design title");
  EXPECT_EQ(button_->text(), "int button");
  EXPECT_EQ(button_->toolTip(), "design hint");
  EXPECT_EQ(group_->title(), "int group");
}

// Four items against three design-time buttons: the group gains a button so that every item shows,
// in order.
TEST_F(TranslateFormTest, RadioGroupGrowsToItsItems) {
  TLangForm& form = store_.FormEntry("FmTest");
  store_.SetLanguage("EN");
  store_.AddText(form, "rgAuswahl", "Choice", "one\r\ntwo\r\nthree\r\nfour");
  store_.TranslateForm(*window_);
  QStringList texts;
  for (auto* radio : group_->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
    texts << radio->text();
  EXPECT_EQ(texts, (QStringList{"one", "two", "three", "four"}));
}

// Four single-colour flags let the shown pixel reveal the index chosen: DES 1, DEA 0, FRA 2, and
// an explicit 3 replacing DEU's own index.
TEST_F(TranslateFormTest, FlagImageShowsTheFlagOfTheCode) {
  const QColor colours[] = {Qt::red, Qt::black, Qt::blue, Qt::green};
  QList<QPixmap> flags;
  for (const QColor& colour : colours) {
    QPixmap flag(8, 6);
    flag.fill(colour);
    flags << flag;
  }
  QLabel flagImage;
  // Reads the top-left pixel of the pixmap the label currently shows.
  auto shown = [&] { return flagImage.pixmap().toImage().pixelColor(0, 0); };
  ShowLanguageFlag(flagImage, flags, "DES");
  EXPECT_EQ(shown(), QColor(Qt::black));
  ShowLanguageFlag(flagImage, flags, "DEA");
  EXPECT_EQ(shown(), QColor(Qt::red));
  ShowLanguageFlag(flagImage, flags, "FRA");
  EXPECT_EQ(shown(), QColor(Qt::blue));
  ShowLanguageFlag(flagImage, flags, "DEU", 3);  // the language menu passes the item's tag
  EXPECT_EQ(shown(), QColor(Qt::green));
}

}  // namespace
}  // namespace qep
