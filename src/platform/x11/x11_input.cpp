#include "platform/x11/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include "platform/services/key_table.h"
#include "platform/x11/x11_display.h"
#include "support/errors.h"

namespace qep {

namespace {

class X11InputInjector final : public InputInjector {
 public:
  explicit X11InputInjector(const std::string& display) : conn_(display) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(conn_.get(), &event, &error, &major, &minor)) {
      throw SystemError("the X server offers no XTEST extension for synthetic input");
    }
    layout_ = DetectLayout([this](std::uint32_t keysym) { return OnFirstLevel(keysym); });
  }

  void SetPointerPosition(int x, int y) override {
    XTestFakeMotionEvent(conn_.get(), -1, x, y, CurrentTime);
    XSync(conn_.get(), False);  // done on the server before the call returns
  }

  void PointerPosition(int& x, int& y) override {
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(conn_.get(), conn_.Root(), &root, &child, &x, &y, &wx, &wy, &mask);
  }

  void ButtonDown(MouseButton button) override { Button(button, True); }
  void ButtonUp(MouseButton button) override { Button(button, False); }
  void KeyDown(int virtualKey, bool extended) override { Key(virtualKey, extended, True); }
  void KeyUp(int virtualKey, bool extended) override { Key(virtualKey, extended, False); }

 private:
  void Button(MouseButton button, Bool press) {
    XTestFakeButtonEvent(conn_.get(), button == MouseButton::Left ? 1 : 3, press, CurrentTime);
    XSync(conn_.get(), False);  // done on the server before the call returns
  }

  void Key(int virtualKey, bool extended, Bool press) {
    const auto keysym = KeysymForVirtualKey(virtualKey, extended, layout_);
    if (!keysym) return;
    const KeyCode code = XKeysymToKeycode(conn_.get(), KeySym(*keysym));
    if (code == 0) return;  // the local keyboard has no such key
    XTestFakeKeyEvent(conn_.get(), code, press, CurrentTime);
    XSync(conn_.get(), False);  // done on the server before the call returns
  }

  bool OnFirstLevel(std::uint32_t keysym) {
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(conn_.get(), &minCode, &maxCode);
    for (int code = minCode; code <= maxCode; ++code) {
      if (XkbKeycodeToKeysym(conn_.get(), KeyCode(code), 0, 0) == keysym) return true;
    }
    return false;
  }

  x11::Connection conn_;
  KeyLayout layout_ = KeyLayout::US;
};

class X11CursorSource final : public CursorSource {
 public:
  explicit X11CursorSource(const std::string& display) : conn_(display) {
    int event = 0, error = 0;
    if (!XFixesQueryExtension(conn_.get(), &event, &error)) {
      throw SystemError("the X server offers no XFIXES extension for the cursor picture");
    }
    int major = 4, minor = 0;
    XFixesQueryVersion(conn_.get(), &major, &minor);
  }

  std::optional<CursorImage> Read() override {
    XFixesCursorImage* raw = XFixesGetCursorImage(conn_.get());
    if (raw == nullptr) return std::nullopt;
    CursorImage image;
    image.x = raw->x;
    image.y = raw->y;
    image.width = raw->width;
    image.height = raw->height;
    image.hotX = raw->xhot;
    image.hotY = raw->yhot;
    image.serial = raw->cursor_serial;
    const std::size_t n = std::size_t(raw->width) * std::size_t(raw->height);
    image.argb.resize(n);
    // Xlib hands the pixels out as unsigned long, one 32-bit value each.
    for (std::size_t i = 0; i < n; ++i) image.argb[i] = std::uint32_t(raw->pixels[i]);
    XFree(raw);
    return image;
  }

 private:
  x11::Connection conn_;
};

class X11KeyboardState final : public KeyboardState {
 public:
  explicit X11KeyboardState(const std::string& display) : conn_(display) {
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(conn_.get(), &opcode, &event, &error, &major, &minor)) {
      throw SystemError("the X server offers no XKB extension for the lock keys");
    }
    scrollLock_ = XInternAtom(conn_.get(), "Scroll Lock", False);
  }

  bool ScrollLockOn() override {
    Bool on = False;
    int index = 0;
    if (!XkbGetNamedIndicator(conn_.get(), scrollLock_, &index, &on, nullptr, nullptr)) return false;
    return on != False;
  }

  std::optional<VirtualKey> VirtualKeyOfKeycode(std::uint32_t keycode) override {
    if (keycode < 8 || keycode > 255) return std::nullopt;
    const KeySym keysym = XkbKeycodeToKeysym(conn_.get(), KeyCode(keycode), 0, 0);
    if (keysym == NoSymbol) return std::nullopt;
    return VirtualKeyForKeysym(std::uint32_t(keysym));
  }

 private:
  x11::Connection conn_;
  Atom scrollLock_ = None;
};

}  // namespace

std::unique_ptr<InputInjector> MakeX11InputInjector(const std::string& display) {
  return std::make_unique<X11InputInjector>(display);
}

std::unique_ptr<CursorSource> MakeX11CursorSource(const std::string& display) {
  return std::make_unique<X11CursorSource>(display);
}

std::unique_ptr<KeyboardState> MakeX11KeyboardState(const std::string& display) {
  return std::make_unique<X11KeyboardState>(display);
}

}  // namespace qep
