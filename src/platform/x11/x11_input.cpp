#include "platform/x11/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/services/key_table.h"
#include "platform/x11/x11_display.h"
#include "support/errors.h"

namespace qep {

namespace {

// How long a key given a new character is left alone before it is pressed.
constexpr int kBorrowSettleMs = 50;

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

  ~X11InputInjector() override {
    // Keys that were given a character for this session get their empty mapping back.
    for (const KeyCode code : borrowed_) {
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(conn_.get(), code, 2, none, 1);
    }
    if (!borrowed_.empty()) XSync(conn_.get(), False);
  }

  // A stroke that stands for a character (a reference key, key_table.h) types that
  // character with whatever key and level the local layout has for it; Ctrl and Alt
  // that are not AltGr stay held around it. Other keys are pressed as their code says.
  void PressStroke(const KeyStroke& stroke) override {
    KeyModifiers around = stroke.held;
    std::optional<std::uint32_t> character;
    if (stroke.held.ctrl && stroke.held.alt) {
      character = KeysymOfReferenceKey({stroke.code, stroke.held.shift, true});
      if (character) around = {};
    }
    if (!character) {
      character = KeysymOfReferenceKey({stroke.code, stroke.held.shift, false});
      if (character) around.shift = false;
    }
    // The keypad's digits need their level (Shift or Num Lock) like any character; with
    // Shift held the caller wants the key itself.
    if (!character && !stroke.held.shift) {
      const auto keysym = KeysymForVirtualKey(stroke.code, stroke.extended, layout_);
      if (keysym && IsKeypadDigit(*keysym)) character = keysym;
    }
    if (!character || !TypeKeysym(*character, around)) InputInjector::PressStroke(stroke);
  }

 private:
  static bool IsKeypadDigit(std::uint32_t keysym) { return keysym >= XK_KP_0 && keysym <= XK_KP_9; }

  struct Placement {
    KeyCode code = 0;
    unsigned modifiers = 0;  // Shift and the AltGr modifier to hold
  };

  // Where the local layout has the keysym: a key and the modifiers that reach its level
  // with the locks (Caps Lock, Num Lock) as they are now.
  std::optional<Placement> Find(XkbDescPtr xkb, std::uint32_t keysym, unsigned state, int group) {
    const unsigned level3 = XkbKeysymToModifiers(conn_.get(), XK_ISO_Level3_Shift);
    const bool haveLevel3 = level3 != 0 && XKeysymToKeycode(conn_.get(), XK_ISO_Level3_Shift) != 0;
    const unsigned choices[] = {0u, unsigned(ShiftMask), level3, unsigned(ShiftMask) | level3};
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      const int groups = XkbKeyNumGroups(xkb, code);
      if (groups == 0) continue;
      const int g = group < groups ? group : 0;
      XkbKeyTypePtr type = XkbKeyKeyType(xkb, code, g);
      for (int level = 0; level < type->num_levels; ++level) {
        if (XkbKeySymEntry(xkb, code, level, g) != keysym) continue;
        for (const unsigned choice : choices) {
          if ((choice & level3) != 0 && !haveLevel3) continue;
          const unsigned mods = ((state & ~(unsigned(ShiftMask) | level3)) | choice) & type->mods.mask;
          int reached = 0;
          for (int e = 0; e < type->map_count; ++e) {
            if (type->map[e].active && type->map[e].mods.mask == mods) {
              reached = type->map[e].level;
              break;
            }
          }
          if (reached == level) return Placement{KeyCode(code), choice};
        }
      }
    }
    return std::nullopt;
  }

  // A key without symbols, given the keysym for the rest of the session: the character is
  // not on the local layout (an umlaut on a US keyboard). When none is left the keys
  // borrowed earlier are reused in turn.
  std::optional<Placement> Borrow(XkbDescPtr xkb, std::uint32_t keysym) {
    KeyCode code = 0;
    for (int c = xkb->max_key_code; c >= xkb->min_key_code && code == 0; --c) {
      if (XkbKeyNumGroups(xkb, c) == 0) code = KeyCode(c);
    }
    if (code == 0) {
      if (borrowed_.empty()) return std::nullopt;
      code = borrowed_[nextReuse_++ % borrowed_.size()];
    } else {
      borrowed_.push_back(code);
    }
    KeySym both[2] = {KeySym(keysym), KeySym(keysym)};
    XChangeKeyboardMapping(conn_.get(), code, 2, both, 1);
    XSync(conn_.get(), False);
    // Programs learn of the new mapping from an event of their own and some read it only a
    // moment later: a key pressed at once may still be read with the old mapping. The key
    // keeps its character for the session, so this wait comes once per character.
    std::this_thread::sleep_for(std::chrono::milliseconds(kBorrowSettleMs));
    return Placement{code, 0};
  }

  bool TypeKeysym(std::uint32_t keysym, KeyModifiers around) {
    Display* d = conn_.get();
    XkbDescPtr xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (xkb == nullptr) return false;
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    std::optional<Placement> place = Find(xkb, keysym, state.mods, state.group);
    if (!place) place = Borrow(xkb, keysym);
    XkbFreeKeyboard(xkb, 0, True);
    if (!place) return false;

    std::vector<KeyCode> held;
    auto hold = [&](KeySym modifier) {
      const KeyCode code = XKeysymToKeycode(d, modifier);
      if (code == 0) return;
      XTestFakeKeyEvent(d, code, True, CurrentTime);
      held.push_back(code);
    };
    if (around.ctrl) hold(XK_Control_L);
    if (around.alt) hold(XK_Alt_L);
    if (around.shift || (place->modifiers & ShiftMask) != 0) hold(XK_Shift_L);
    if ((place->modifiers & ~unsigned(ShiftMask)) != 0) hold(XK_ISO_Level3_Shift);
    XTestFakeKeyEvent(d, place->code, True, CurrentTime);
    XTestFakeKeyEvent(d, place->code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);  // done on the server before the call returns
    return true;
  }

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
  std::vector<KeyCode> borrowed_;
  std::size_t nextReuse_ = 0;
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

  // The symbol the key typed under the event's state (its Shift, AltGr, Num Lock and
  // group): a character goes as its reference key, whatever the local layout, so that the
  // partner types the same character on its own layout.
  std::optional<KeyStroke> StrokeOfKeyEvent(std::uint32_t keycode, std::uint32_t nativeState,
                                            KeyModifiers held) override {
    if (keycode < 8 || keycode > 255) return std::nullopt;
    KeySym typed = NoSymbol;
    unsigned consumed = 0;
    if (XkbLookupKeySym(conn_.get(), KeyCode(keycode), nativeState, &consumed, &typed) && typed != NoSymbol) {
      if (const auto reference = ReferenceKeyOfKeysym(std::uint32_t(typed))) {
        KeyModifiers withCharacter = held;
        withCharacter.shift = reference->shift;
        withCharacter.ctrl = held.ctrl || reference->altGr;
        withCharacter.alt = held.alt || reference->altGr;
        return KeyStroke{reference->code, false, withCharacter};
      }
      if (const auto key = VirtualKeyForKeysym(std::uint32_t(typed)))
        return KeyStroke{key->code, key->extended, held};
    }
    return KeyboardState::StrokeOfKeyEvent(keycode, nativeState, held);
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
