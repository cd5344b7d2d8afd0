/*
 * Draws every console picture in code with QPainter, so no image files are needed. Most pictures
 * use the two design colours A() and B() on transparent canvases from Blank. Several functions
 * return lists, and each list's order is fixed by its loop index and by the order of its push_back
 * calls. CursorImages returns mask and colour pixmaps in pairs, and CursorFromImages turns one
 * pair into a QCursor.
 */
#include "ui/console_images.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

#include "ui/skin.h"

namespace qep {

namespace {

// The design colours are fetched from WinColour at every call, once for each brush or pen that
// uses them.
const QColor A() { return WinColour(kDesignColourA); }
const QColor B() { return WinColour(kDesignColourB); }

// The pixels of a new QPixmap are not set, so they are filled transparent first. Only what a
// picture paints then shows.
QPixmap Blank(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace

// Draws two blocks in A on a 14×14 canvas. The gap between them at x 6–7 is bridged in B, and
// one-pixel B ends sit at x 0 and x 13.
QPixmap ConnectedSymbol() {
  QPixmap pixmap = Blank(14, 14);
  QPainter p(&pixmap);
  p.setPen(Qt::NoPen);
  p.setBrush(A());
  p.drawRect(1, 5, 5, 4);  // plug
  p.drawRect(8, 5, 5, 4);  // socket
  p.setBrush(B());
  p.drawRect(6, 6, 2, 2);  // the contact between them
  p.drawRect(0, 6, 1, 2);
  p.drawRect(13, 6, 1, 2);
  return pixmap;
}

// Draws two A blocks with an empty gap at x 4–9. Red two-pixel lines then draw an X over that gap.
QPixmap InterruptedSymbol() {
  QPixmap pixmap = Blank(14, 14);
  QPainter p(&pixmap);
  p.setPen(Qt::NoPen);
  p.setBrush(A());
  p.drawRect(0, 5, 4, 4);
  p.drawRect(10, 5, 4, 4);
  p.setPen(QPen(QColor(0xCC, 0x22, 0x22), 2));
  p.drawLine(5, 3, 9, 11);
  p.drawLine(9, 3, 5, 11);
  return pixmap;
}

// A seven-point polygon in B, drawn without an outline on a 16×14 canvas.
QPixmap FastChannelSymbol() {
  QPixmap pixmap = Blank(16, 14);
  QPainter p(&pixmap);
  p.setPen(Qt::NoPen);
  p.setBrush(B());
  const QPoint bolt[] = {{9, 0}, {3, 8}, {7, 8}, {5, 14}, {12, 5}, {8, 5}, {11, 0}};
  p.drawPolygon(bolt, 7);
  return pixmap;
}

// Antialiasing is on, so the half-pixel coordinates put the 1-pixel outline on pixel centres. At
// whole coordinates it would smear over two pixels.
QPixmap WarningMark() {
  QPixmap pixmap = Blank(16, 15);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x90, 0x60, 0x00), 1));
  p.setBrush(QColor(0xFF, 0xC8, 0x20));
  const QPointF triangle[] = {{8, 0.5}, {15.5, 14.5}, {0.5, 14.5}};
  p.drawPolygon(triangle, 3);
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(QPointF(8, 5), QPointF(8, 10));
  p.drawPoint(QPointF(8, 12.5));
  return pixmap;
}

// "QEP" is drawn in A. "WORKS" is drawn in B, starting one pixel after the measured advance of
// "QEP", so the two words join whatever the font's widths. Antialiasing is off for crisp pixels,
// and a 2-pixel B bar at rows 26–27 underlines both words.
QPixmap ProductPicture() {
  QPixmap pixmap = Blank(150, 30);
  QPainter p(&pixmap);
  QFont font("DejaVu Sans", 15, QFont::Bold);
  font.setStyleStrategy(QFont::NoAntialias);
  p.setFont(font);
  p.setPen(A());
  p.drawText(QRect(0, 0, 104, 30), Qt::AlignVCenter | Qt::AlignLeft, "QEP");
  p.setPen(B());
  const int qepWidth = QFontMetrics(font).horizontalAdvance("QEP");
  p.drawText(QRect(qepWidth + 1, 0, 120, 30), Qt::AlignVCenter | Qt::AlignLeft, "WORKS");
  p.setPen(Qt::NoPen);
  p.setBrush(B());
  p.drawRect(0, 26, 140, 2);
  return pixmap;
}

// A 2-pixel white strip with an A line across the top row for two thirds of the width. The
// division is on integers: a width of 300 ends the line at x 200.
QPixmap HeaderStrip(int width) {
  QPixmap pixmap(width, 2);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setPen(A());
  p.drawLine(0, 0, width * 2 / 3, 0);
  return pixmap;
}

// Returns four frames of four dots each. In frame n, dot n is drawn larger (6 instead of 4) and in
// B, while the others stay in A, so consecutive frames move the highlight one dot to the right. y
// = 9 - size/2 gives 6 for the large dot and 7 for the small ones.
QList<QPixmap> IndicatorFrames() {
  QList<QPixmap> frames;
  for (int frame = 0; frame < 4; ++frame) {
    QPixmap pixmap = Blank(19, 19);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    for (int dot = 0; dot < 4; ++dot) {
      p.setBrush(dot == frame ? B() : A());
      const int size = dot == frame ? 6 : 4;
      const int x = 2 + dot * 4;
      p.drawRect(x, 9 - size / 2, size - 1, size - 1);
    }
    frames.push_back(pixmap);
  }
  return frames;
}

// Returns twelve images, one per index. Indices 0–3 are the two-arrow picture, with its colours
// swapped on odd indices, so 0 and 2 match, as do 1 and 3. Index 4 is the locked screen, 5 the
// mouse, and 6–11 the bar scale.
QList<QPixmap> DirectionImages() {
  QList<QPixmap> images;
  for (int index = 0; index < 12; ++index) {
    QPixmap pixmap = Blank(20, 20);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    if (index < 4) {
      // two arrows in opposite directions: the viewing direction button
      p.setBrush(index % 2 == 0 ? A() : B());
      const QPoint right[] = {{3, 5}, {13, 5}, {13, 2}, {18, 7}, {13, 12}, {13, 9}, {3, 9}};
      p.drawPolygon(right, 7);
      p.setBrush(index % 2 == 0 ? B() : A());
      const QPoint left[] = {{17, 11}, {7, 11}, {7, 8}, {2, 13}, {7, 18}, {7, 15}, {17, 15}};
      p.drawPolygon(left, 7);
    } else if (index == 4) {
      // presentation only: a screen with a closed lock
      p.setBrush(A());
      p.drawRect(2, 3, 16, 11);
      p.setBrush(Qt::white);
      p.drawRect(4, 5, 12, 7);
      p.setBrush(A());
      p.drawRect(8, 14, 4, 2);
      p.drawRect(5, 16, 10, 2);
      p.setBrush(QColor(0xCC, 0x22, 0x22));
      p.drawRect(8, 7, 4, 4);
    } else if (index == 5) {
      // remote control: a mouse
      p.setBrush(A());
      p.drawRoundedRect(5, 2, 10, 16, 4, 4);
      p.setBrush(B());
      p.drawRect(9, 3, 2, 6);
    } else {
      // backlog towards the partner: 0 to 5 bars
      const int bars = index - 6;
      for (int bar = 0; bar < 5; ++bar) {
        p.setBrush(bar < bars ? B() : QColor(0xD0, 0xD0, 0xD0));
        p.drawRect(2 + bar * 3, 16 - bar * 3, 2, 2 + bar * 3);
      }
    }
    images.push_back(pixmap);
  }
  return images;
}

// Returns four glyphs, each a 37-pixel A disc with a symbol in B; index 3 uses red instead. Index
// 0 is a triangle, 1 three squares, 2 a check mark and 3 a square.
QList<QPixmap> StartGlyphs() {
  QList<QPixmap> glyphs;
  for (int index = 0; index < 4; ++index) {
    QPixmap pixmap = Blank(40, 40);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(A());
    p.drawEllipse(1, 1, 37, 37);
    p.setBrush(index == 3 ? QColor(0xCC, 0x22, 0x22) : B());
    switch (index) {
      case 0: {
        const QPoint play[] = {{15, 10}, {29, 19}, {15, 28}};
        p.drawPolygon(play, 3);
        break;
      }
      case 1:
        for (int dot = 0; dot < 3; ++dot) p.drawRect(10 + dot * 8, 17, 5, 5);
        break;
      case 2: {
        // The check mark is made of strokes, not fills, so the brush is cleared and a 4-pixel
        // flat-capped pen in B replaces NoPen.
        p.setBrush(Qt::NoBrush);
        QPen pen(B(), 4);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(11, 20, 17, 26);
        p.drawLine(17, 26, 28, 13);
        break;
      }
      default:
        p.drawRect(13, 13, 13, 13);
        break;
    }
    glyphs.push_back(pixmap);
  }
  return glyphs;
}

// Indices 0–2 come from the loop: 0 is a person, 1 the same person in greys, 2 a screen. Indices
// 3–6 are appended after it in the order their comments number.
QList<QPixmap> ListImages() {
  QList<QPixmap> images;
  for (int index = 0; index < 3; ++index) {
    QPixmap pixmap = Blank(16, 16);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    // The outline colour is grey only for index 1, so that entry reads as the greyed form of index
    // 0.
    const QColor dark = index == 1 ? QColor(0x90, 0x90, 0x90) : A();
    if (index < 2) {
      p.setBrush(dark);
      p.drawEllipse(5, 1, 6, 6);
      p.drawRoundedRect(2, 8, 12, 7, 3, 3);
      p.setBrush(index == 1 ? QColor(0xB0, 0xB0, 0xB0) : B());
      p.drawRect(7, 9, 2, 4);
    } else {
      p.setBrush(dark);
      p.drawRect(1, 2, 14, 9);
      p.setBrush(B());
      p.drawRect(3, 4, 10, 5);
      p.setBrush(dark);
      p.drawRect(6, 11, 4, 2);
      p.drawRect(4, 13, 8, 2);
    }
    images.push_back(pixmap);
  }
  // The context menu's pictures, drawn in the design colours like the rest.
  QPixmap globe = Blank(16, 16);  // 3: language
  {
    QPainter p(&globe);
    p.setPen(A());
    p.setBrush(B());
    p.drawEllipse(1, 1, 13, 13);
    p.drawLine(1, 8, 14, 8);
    p.drawLine(8, 1, 8, 14);
    p.drawEllipse(4, 1, 7, 13);
  }
  images.push_back(globe);
  QPixmap conference = Blank(16, 16);  // 4: web conference, a screen before three heads
  {
    QPainter p(&conference);
    p.setPen(Qt::NoPen);
    p.setBrush(A());
    p.drawRect(3, 1, 10, 7);
    p.setBrush(B());
    p.drawRect(4, 2, 8, 5);
    p.setBrush(A());
    for (int head = 0; head < 3; ++head) p.drawRect(1 + head * 5, 10, 4, 5);
  }
  images.push_back(conference);
  QPixmap host = Blank(16, 16);  // 5: a host of the quick-access list
  {
    QPainter p(&host);
    p.setPen(Qt::NoPen);
    p.setBrush(A());
    p.drawRect(2, 3, 12, 8);
    p.setBrush(Qt::white);
    p.drawRect(3, 4, 10, 6);
    p.setBrush(A());
    p.drawRect(6, 11, 4, 2);
    p.drawRect(4, 13, 8, 1);
  }
  images.push_back(host);
  QPixmap remote = Blank(16, 16);  // 6: remote access, an arrow into a screen
  {
    QPainter p(&remote);
    p.setPen(Qt::NoPen);
    p.setBrush(A());
    p.drawRect(5, 2, 10, 8);
    p.setBrush(B());
    p.drawRect(6, 3, 8, 6);
    p.setBrush(A());
    p.drawRect(1, 11, 6, 2);
    p.drawPolygon(QPolygon({QPoint(6, 8), QPoint(10, 12), QPoint(6, 15)}));
  }
  images.push_back(remote);
  return images;
}

// Returns two images. Index 0 is a frame with a white area below row 6, leaving a band along the
// top. Index 1 is a larger frame filled with B.
QList<QPixmap> WindowModeImages() {
  QList<QPixmap> images;
  for (int index = 0; index < 2; ++index) {
    QPixmap pixmap = Blank(16, 16);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(A());
    if (index == 0) {
      p.drawRect(1, 3, 14, 11);
      p.setBrush(Qt::white);
      p.drawRect(2, 6, 12, 7);
    } else {
      p.drawRect(0, 1, 16, 14);
      p.setBrush(B());
      p.drawRect(2, 3, 12, 10);
    }
    images.push_back(pixmap);
  }
  return images;
}

QList<QPixmap> LanguageFlags() {
  QList<QPixmap> flags;
  // Each flag covers all 13 rows, so no transparent fill is needed. With three colours the stripe
  // bottoms are 13·1/3 = 4, 13·2/3 = 8 and 13, giving heights 4, 4 and 5.
  const auto stripes = [](std::initializer_list<QColor> colours) {
    QPixmap pixmap(20, 13);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    int top = 0;
    const int count = static_cast<int>(colours.size());
    int index = 0;
    for (const QColor& colour : colours) {
      const int bottom = 13 * (index + 1) / count;
      p.setBrush(colour);
      p.drawRect(0, top, 20, bottom - top);
      top = bottom;
      ++index;
    }
    return pixmap;
  };
  flags.push_back(stripes({QColor(0xC8, 0x10, 0x2E), Qt::white, QColor(0xC8, 0x10, 0x2E)}));
  flags.push_back(stripes({Qt::black, QColor(0xDD, 0x00, 0x00), QColor(0xFF, 0xCE, 0x00)}));
  {
    QPixmap pixmap(20, 13);
    pixmap.fill(QColor(0x01, 0x21, 0x69));
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(0, 0, 20, 13);
    p.drawLine(20, 0, 0, 13);
    p.setPen(QPen(QColor(0xC8, 0x10, 0x2E), 1));
    p.drawLine(0, 0, 20, 13);
    p.drawLine(20, 0, 0, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(8, 0, 4, 13);
    p.drawRect(0, 4, 20, 5);
    p.setBrush(QColor(0xC8, 0x10, 0x2E));
    p.drawRect(9, 0, 2, 13);
    p.drawRect(0, 5, 20, 3);
    flags.push_back(pixmap);
  }
  {
    QPixmap pixmap(20, 13);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB2, 0x22, 0x34));
    // Paints rows 0, 2, … 12, seven coloured rows with white between them. The block at the top
    // left then covers rows 0–6.
    for (int stripe = 0; stripe < 13; stripe += 2) p.drawRect(0, stripe, 20, 1);
    p.setBrush(QColor(0x3C, 0x3B, 0x6E));
    p.drawRect(0, 0, 9, 7);
    flags.push_back(pixmap);
  }
  return flags;
}

// Returns four pixmaps in this order: cross mask, cross colour, hand mask, hand colour. In each
// mask, black marks the cursor's pixels. Each colour shape sits one pixel inside its mask, so its
// white background shows as a white edge. For the cross, mask columns 14–16 carry only colour
// column 15.
QList<QPixmap> CursorImages() {
  QList<QPixmap> images;
  // Cursor 99: a fine cross over the partner's screen.
  QPixmap crossMask(32, 32), crossColour(32, 32);
  crossMask.fill(Qt::white);
  crossColour.fill(Qt::white);
  {
    QPainter m(&crossMask), c(&crossColour);
    m.setPen(Qt::NoPen);
    m.setBrush(Qt::black);
    m.drawRect(14, 2, 3, 27);
    m.drawRect(2, 14, 27, 3);
    c.setPen(Qt::NoPen);
    c.setBrush(A());
    c.drawRect(15, 3, 1, 25);
    c.drawRect(3, 15, 25, 1);
  }
  // Cursor 98: a hand over links.
  QPixmap handMask(32, 32), handColour(32, 32);
  handMask.fill(Qt::white);
  handColour.fill(Qt::white);
  {
    QPainter m(&handMask), c(&handColour);
    m.setPen(Qt::NoPen);
    m.setBrush(Qt::black);
    m.drawRoundedRect(12, 8, 6, 14, 2, 2);
    m.drawRoundedRect(10, 16, 14, 12, 3, 3);
    c.setPen(Qt::NoPen);
    c.setBrush(A());
    c.drawRoundedRect(13, 9, 4, 12, 2, 2);
    c.drawRoundedRect(11, 17, 12, 10, 3, 3);
  }
  images << crossMask << crossColour << handMask << handColour;
  return images;
}

// A mask pixel lighter than grey 128 makes the colour pixel fully transparent; any other pixel
// keeps its colour. The loops stop at the smaller size of the two images. The hotspot is always
// (15, 15), which for the cross is where its 1-pixel lines meet.
QCursor CursorFromImages(const QPixmap& mask, const QPixmap& colour) {
  QImage opaque = mask.toImage().convertToFormat(QImage::Format_ARGB32);
  QImage picture = colour.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < picture.height() && y < opaque.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    const auto* maskLine = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
    for (int x = 0; x < picture.width() && x < opaque.width(); ++x) {
      if (qGray(maskLine[x]) > 128) line[x] = qRgba(0, 0, 0, 0);
    }
  }
  return QCursor(QPixmap::fromImage(picture), 15, 15);
}

QPixmap ButtonGlyph(ButtonPicture picture) {
  QPixmap pixmap = Blank(16, 16);
  QPainter p(&pixmap);
  QPen pen(A(), 2);
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  switch (picture) {
    case ButtonPicture::Close:
    case ButtonPicture::EndSession:
      // QPainter keeps its own copy of the pen, so after changing the colour the pen has to be set
      // again.
      if (picture == ButtonPicture::EndSession) pen.setColor(QColor(0xCC, 0x22, 0x22));
      p.setPen(pen);
      p.drawLine(4, 4, 12, 12);
      p.drawLine(12, 4, 4, 12);
      break;
    case ButtonPicture::Minimise:
      p.drawLine(4, 12, 12, 12);
      break;
    case ButtonPicture::Menu:
      p.drawLine(3, 4, 13, 4);
      p.drawLine(3, 8, 13, 8);
      p.drawLine(3, 12, 13, 12);
      break;
    case ButtonPicture::Switch: {
      p.setPen(Qt::NoPen);
      p.setBrush(A());
      const QPoint right[] = {{1, 3}, {10, 3}, {10, 0}, {15, 5}, {10, 10}, {10, 7}, {1, 7}};
      p.drawPolygon(right, 7);
      p.setBrush(B());
      const QPoint left[] = {{15, 9}, {6, 9}, {6, 6}, {1, 11}, {6, 16}, {6, 13}, {15, 13}};
      p.drawPolygon(left, 7);
      break;
    }
    // No brush has been set on this painter, so the square is an outline in the 2-pixel A pen,
    // with a B diagonal across it.
    case ButtonPicture::Scale:
      p.drawRect(2, 2, 12, 12);
      p.setPen(QPen(B(), 2));
      p.drawLine(5, 11, 11, 5);
      break;
    case ButtonPicture::File:
      p.setPen(Qt::NoPen);
      p.setBrush(A());
      p.drawRect(3, 1, 10, 14);
      p.setBrush(Qt::white);
      p.drawRect(5, 4, 6, 1);
      p.drawRect(5, 7, 6, 1);
      p.setBrush(B());
      p.drawRect(5, 10, 6, 3);
      break;
    case ButtonPicture::Record:
      p.setPen(Qt::NoPen);
      p.setBrush(A());
      p.drawEllipse(1, 1, 14, 14);
      p.setBrush(QColor(0xCC, 0x22, 0x22));
      p.drawEllipse(4, 4, 8, 8);
      break;
    case ButtonPicture::FromHost:
      p.setPen(Qt::NoPen);
      p.setBrush(A());
      p.drawRect(1, 1, 14, 9);
      p.setBrush(B());
      p.drawRect(6, 10, 4, 3);
      p.drawRect(3, 13, 10, 2);
      break;
    case ButtonPicture::SendScreen:  // a screen with an arrow towards the partner
      p.setPen(Qt::NoPen);
      p.setBrush(A());
      p.drawRect(1, 2, 10, 8);
      p.drawRect(4, 11, 4, 2);
      p.setBrush(B());
      {
        const QPoint arrow[] = {{9, 5}, {12, 5}, {12, 2}, {16, 7}, {12, 12}, {12, 9}, {9, 9}};
        p.drawPolygon(arrow, 7);
      }
      break;
    case ButtonPicture::Operators:
      p.setPen(Qt::NoPen);
      p.setBrush(A());
      p.drawEllipse(5, 1, 6, 6);
      p.drawRoundedRect(2, 8, 12, 7, 3, 3);
      break;
    case ButtonPicture::Server:
      p.setPen(Qt::NoPen);
      p.setBrush(A());
      p.drawRect(3, 1, 10, 4);
      p.drawRect(3, 6, 10, 4);
      p.drawRect(3, 11, 10, 4);
      p.setBrush(B());
      p.drawRect(10, 2, 2, 2);
      p.drawRect(10, 7, 2, 2);
      p.drawRect(10, 12, 2, 2);
      break;
  }
  return pixmap;
}

// Antialiased 32×32 picture: a rounded A square with a B disc, an A centre in the disc, and a
// small B square overlapping the disc at the lower right.
QPixmap ProgramIcon() {
  QPixmap pixmap = Blank(32, 32);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(A());
  p.drawRoundedRect(1, 1, 30, 30, 6, 6);
  p.setBrush(B());
  p.drawEllipse(7, 7, 18, 18);
  p.setBrush(A());
  p.drawEllipse(12, 12, 8, 8);
  p.setBrush(B());
  p.drawRect(19, 19, 7, 7);
  return pixmap;
}

}  // namespace qep
