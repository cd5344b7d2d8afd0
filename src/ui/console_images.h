// The pictures of the main window, drawn in code in the design colours (dark colour A
// 0x663300, accent B 0xEA8500) so that a customisation block's colours replace them
// pixel by pixel. Pictures are drawn without anti-aliasing in those two colours, so that
// every pixel of a design colour is exactly that colour.
#pragma once

#include <QCursor>
#include <QList>
#include <QPixmap>

namespace qep {

QPixmap ConnectedSymbol();       // ImSymVerb
QPixmap InterruptedSymbol();     // ImSymVerbUnterbr
QPixmap FastChannelSymbol();     // ImgQepSpeed
QPixmap WarningMark();           // imgStatWarn
QPixmap ProductPicture();        // ImgQepSchr
QPixmap HeaderStrip(int width);  // ImgLeiste0

// Image lists.
QList<QPixmap> IndicatorFrames();  // ImgLVerbAnz: 4 frames, 19 by 19
QList<QPixmap> DirectionImages();  // imgLBlickWechs: 0-3 direction, 4 presentation, 5 remote control, 6-11 backlog
QList<QPixmap> StartGlyphs();      // imglBtnEinr: 48 by 48; 0 start, 1 connecting, 2 ready, 3 end
// Imgl16: 0 operator, 1 operator (grey), 2 remote host, 3 language, 4 web conference,
// 5 host of the quick-access list, 6 remote access.
QList<QPixmap> ListImages();
QList<QPixmap> WindowModeImages();  // ImgLSchaltfl: 0 windowed, 1 full screen
QList<QPixmap> LanguageFlags();     // 0 Austria, 1 Germany, 2 United Kingdom, 3 United States
QList<QPixmap> CursorImages();      // imglCursor: mask and colour of cursors 99 and 98

// Small pictures of the panels' buttons (16 by 16).
enum class ButtonPicture {
  Close,
  Minimise,
  Menu,
  Switch,
  Scale,
  File,
  Record,
  EndSession,
  FromHost,
  Operators,
  Server,
  SendScreen
};
QPixmap ButtonGlyph(ButtonPicture picture);

// The program's icon (tray and window).
QPixmap ProgramIcon();

// A cursor from a mask and a colour image (black mask pixels opaque), hot spot (15, 15).
QCursor CursorFromImages(const QPixmap& mask, const QPixmap& colour);

}  // namespace qep
