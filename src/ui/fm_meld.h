// TFmMeld, the notice window: a small skinned window that announces an event of the session
// (the viewing direction being switched, remote control suspended, a recording saved, files
// arriving) with a picture, the operator's web address and an OK button, and closes by
// itself after a few seconds: a direction switch (kind 3) after six ticks with its picture
// running through the switch, the others after eight. Centred on the screen.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <string>

#include "ui/skin.h"

namespace qep {

class TFmMeld : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 242;
  static constexpr int kTickMs = 1000;
  static constexpr int kCloseTick = 8;

  // `webAddress`: what the link label shows and opens.
  TFmMeld(int kind, const std::string& webAddress, const AccentColours& accents, QWidget* parent = nullptr,
          int tickMs = kTickMs);

  // Lays the window out for its kind with the text of `textKey` (the title is Meld100).
  void ShowContent(const std::string& textKey);
  // A second click on the direction button while the notice shows: the two side marks.
  void ShowCallingMarks();
  void TimSchlTimer();

  int Kind() const { return kind_; }
  int Ticks() const { return ticks_; }
  int PictureIndex() const { return picture_; }

  TRbPanel* rbpanFenstRand = nullptr;
  QWidget* Shape1 = nullptr;
  QLabel* lbDivMeldUeberschr = nullptr;
  QPlainTextEdit* meMeldung = nullptr;
  QLabel* ImgMeldung = nullptr;
  QLabel* rufz1 = nullptr;
  QLabel* rufz2 = nullptr;
  TRbPanel* UrlQEP = nullptr;
  TRbButton* shOk = nullptr;
  TImageList* imglMeldungen = nullptr;
  QTimer* TimSchl = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayOut();
  void ShowPicture(int index);

  int kind_;
  std::string webAddress_;
  std::string textKey_;
  int ticks_ = 0;
  int picture_ = 0;
};

}  // namespace qep
