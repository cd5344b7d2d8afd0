// Every character of a German and a US keyboard arrives on the partner as the character
// the viewing user typed, whichever layout each of the two desktops has. The viewing
// desktop and the partner's are private Xvfb servers with `setxkbmap de` or `us`; each
// character is typed on the viewing desktop's key (with its Shift, AltGr or Num Lock),
// turned into a key record as the key channel carries it, and replayed on the partner
// into an xterm that writes what it receives to a file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "channels/key_channel.h"
#include "platform/services/keyboard_state.h"
#include "platform/x11/x11_input.h"
#include "protocol/records.h"
#include "temp_folder.h"
#include "wait.h"
#include "xvfb_server.h"
// Xlib last: its macros (None, Bool) would break the headers above.
// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

namespace qep {
namespace {

using namespace std::chrono_literals;

struct Character {
  KeySym keysym;
  std::string utf8;
};

std::string Utf8(unsigned codepoint) {
  std::string out;
  if (codepoint < 0x80) {
    out += char(codepoint);
  } else if (codepoint < 0x800) {
    out += char(0xC0 | (codepoint >> 6));
    out += char(0x80 | (codepoint & 0x3F));
  } else {
    out += char(0xE0 | (codepoint >> 12));
    out += char(0x80 | ((codepoint >> 6) & 0x3F));
    out += char(0x80 | (codepoint & 0x3F));
  }
  return out;
}

// What a user types on each layout with one key: printable ASCII on both (on the German
// layout without ^ and `, which it has only as dead keys, typed below), and the German
// layout's umlauts, ß and its characters on Shift and AltGr.
std::vector<Character> CharactersOf(const std::string& layout) {
  std::vector<Character> out;
  for (unsigned c = 0x20; c < 0x7F; ++c) {
    if (layout == "de" && (c == '^' || c == '`')) continue;
    out.push_back({KeySym(c), Utf8(c)});
  }
  if (layout == "de") {
    for (unsigned c : {0xE4u, 0xF6u, 0xFCu, 0xC4u, 0xD6u, 0xDCu, 0xDFu, 0xA7u, 0xB0u, 0xB2u, 0xB3u, 0xB5u}) {
      out.push_back({KeySym(c), Utf8(c)});
    }
    out.push_back({XK_EuroSign, Utf8(0x20AC)});
  }
  return out;
}

// A key and state of the viewing desktop that types the keysym.
bool FindKey(Display* d, KeySym wanted, unsigned& keycode, unsigned& state) {
  for (unsigned s : {0u, unsigned(ShiftMask), unsigned(Mod5Mask), unsigned(ShiftMask | Mod5Mask)}) {
    for (unsigned k = 8; k < 256; ++k) {
      KeySym typed = NoSymbol;
      unsigned consumed = 0;
      if (XkbLookupKeySym(d, KeyCode(k), s, &consumed, &typed) && typed == wanted) {
        keycode = k;
        state = s;
        return true;
      }
    }
  }
  return false;
}

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct LayoutPair {
  const char* viewer;
  const char* partner;
};

class KeyboardLayouts : public ::testing::TestWithParam<LayoutPair> {
 protected:
  static void SetUpTestSuite() {
    viewer_ = std::make_unique<test::XvfbServer>(640, 480);
    partner_ = std::make_unique<test::XvfbServer>(640, 480);
  }
  static void TearDownTestSuite() {
    viewer_.reset();
    partner_.reset();
  }
  static std::unique_ptr<test::XvfbServer> viewer_, partner_;
};
std::unique_ptr<test::XvfbServer> KeyboardLayouts::viewer_, KeyboardLayouts::partner_;

TEST_P(KeyboardLayouts, EveryCharacterArrivesAsTyped) {
  const LayoutPair pair = GetParam();
  ASSERT_EQ(test::RunWithDisplay(viewer_->Display(), {"setxkbmap", pair.viewer}), 0);
  ASSERT_EQ(test::RunWithDisplay(partner_->Display(), {"setxkbmap", pair.partner}), 0);

  test::TempFolder folder("qep-keys");
  const auto typed = folder / "typed.txt";
  test::ChildProcess xterm(
      {"xterm", "-u8", "-geometry", "100x10+0+0", "-e", "sh", "-c", "cat > " + typed.string()},
      {{"DISPLAY", partner_->Display()}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, folder / "xterm.log");
  ASSERT_EQ(test::RunWithDisplay(partner_->Display(),
                                 {"xdotool", "search", "--sync", "--onlyvisible", "--class", "xterm"}),
            0);

  Display* viewer = XOpenDisplay(viewer_->Display().c_str());
  ASSERT_NE(viewer, nullptr);
  auto keyboard = MakeX11KeyboardState(viewer_->Display());
  auto injector = MakeX11InputInjector(partner_->Display());
  injector->SetPointerPosition(100, 60);  // no window manager: keys go to the window under the pointer

  std::string expected;
  auto send = [&](unsigned keycode, unsigned state, const std::string& what) {
    const KeyModifiers qtHeld{(state & ShiftMask) != 0, false, false};
    const std::optional<KeyStroke> stroke = keyboard->StrokeOfKeyEvent(keycode, state, qtHeld);
    ASSERT_TRUE(stroke) << what;
    const KeyDecision decision = FormKeyDownDecision(stroke->code, stroke->held);
    ASSERT_TRUE(decision.record) << what;
    // What the partner gets is what the record carries.
    const protocol::KeyRecord record = protocol::ParseKeyRecord(*decision.record);
    PressKey(*injector, record.virtualKey, {record.shift, record.ctrl, record.alt});
  };
  for (const Character& c : CharactersOf(pair.viewer)) {
    unsigned keycode = 0, state = 0;
    ASSERT_TRUE(FindKey(viewer, c.keysym, keycode, state)) << c.utf8 << " is not on the viewer's layout";
    send(keycode, state, c.utf8);
    expected += c.utf8;
  }
  // The German layout's dead keys compose with the key that follows, on the partner's
  // layout as on the viewer's: ^ then space, ´ then e, ` then a.
  if (std::string(pair.viewer) == "de") {
    const std::pair<KeySym, KeySym> dead[] = {
        {XK_dead_circumflex, XK_space}, {XK_dead_acute, XK_e}, {XK_dead_grave, XK_a}};
    for (const auto& [accent, base] : dead) {
      for (const KeySym k : {accent, base}) {
        unsigned keycode = 0, state = 0;
        ASSERT_TRUE(FindKey(viewer, k, keycode, state)) << k;
        send(keycode, state, "dead key");
      }
    }
    expected += "^" + Utf8(0xE9) + Utf8(0xE0);
  }
  // The keypad's digits with Num Lock on (Mod2) are digits, not navigation keys.
  for (KeySym k = XK_KP_0; k <= XK_KP_9; ++k) {
    const KeyCode keycode = XKeysymToKeycode(viewer, k);
    ASSERT_NE(keycode, 0);
    send(keycode, Mod2Mask, "keypad digit");
    expected += char('0' + (k - XK_KP_0));
  }
  send(XKeysymToKeycode(viewer, XK_Return), 0, "Return");
  expected += "\n";
  XCloseDisplay(viewer);

  EXPECT_TRUE(test::WaitUntil([&] { return Contents(typed).size() >= expected.size(); }, 10s));
  EXPECT_EQ(Contents(typed), expected);
}

INSTANTIATE_TEST_SUITE_P(ViewerAndPartner, KeyboardLayouts,
                         ::testing::Values(LayoutPair{"de", "de"}, LayoutPair{"de", "us"}, LayoutPair{"us", "de"},
                                           LayoutPair{"us", "us"}),
                         [](const auto& p) { return std::string(p.param.viewer) + "_to_" + p.param.partner; });

}  // namespace
}  // namespace qep
