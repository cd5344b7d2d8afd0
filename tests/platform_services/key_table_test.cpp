/*
 * Tests the tables between virtual-key codes and X keysyms for a US and a German layout. An
 * extended flag picks between a key and its keypad or right-hand twin, and the reverse lookup
 * accepts keysyms of both layouts. PressKey is checked through a recording injector: held
 * modifiers go down before the key and come up after it, in reverse order, and some keys carry the
 * extended mark. A separate reference table gives each character one key with Shift and AltGr
 * flags and maps that key back to the character.
 */
#include "platform/services/key_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/services/input_injector.h"
#include "platform/services/memory_platform.h"

namespace qep {
namespace {

// X keysym values of the keys below (standard numbers of the X protocol).
constexpr std::uint32_t kXa = 0x61, kXz = 0x7a, kX0 = 0x30, kXF1 = 0xffbe, kXF24 = 0xffd5;
constexpr std::uint32_t kXHome = 0xff50, kXKpHome = 0xff95, kXLeft = 0xff51, kXReturn = 0xff0d, kXKpEnter = 0xff8d;
constexpr std::uint32_t kXControlL = 0xffe3, kXControlR = 0xffe4, kXSemicolon = 0x3b, kXUdiaeresis = 0xfc;
constexpr std::uint32_t kXNumbersign = 0x23, kXSlash = 0x2f, kXLess = 0x3c, kXSsharp = 0xdf, kXCancel = 0xff69;

// One forward lookup: a code and extended flag under a layout, with the keysym expected.
struct ForwardCase {
  int code;
  bool extended;
  KeyLayout layout;
  std::uint32_t keysym;
};

// The extended flag picks Home over keypad Home and right Control over left, but keypad Enter over
// Return. The OEM codes give different characters in the two layouts: kOem1 gives ';' under US and
// u umlaut under German.
TEST(KeyTable, VirtualKeyToKeysym) {
  const ForwardCase cases[] = {
      {'A', false, KeyLayout::US, kXa},
      {'Z', false, KeyLayout::German, kXz},
      {'0', false, KeyLayout::US, kX0},
      {vk::kF1, false, KeyLayout::US, kXF1},
      {vk::kF24, false, KeyLayout::US, kXF24},
      {vk::kHome, true, KeyLayout::US, kXHome},
      {vk::kHome, false, KeyLayout::US, kXKpHome},
      {vk::kLeft, true, KeyLayout::US, kXLeft},
      {vk::kReturn, false, KeyLayout::US, kXReturn},
      {vk::kReturn, true, KeyLayout::US, kXKpEnter},
      {vk::kControl, false, KeyLayout::US, kXControlL},
      {vk::kControl, true, KeyLayout::US, kXControlR},
      {vk::kOem1, false, KeyLayout::US, kXSemicolon},
      {vk::kOem1, false, KeyLayout::German, kXUdiaeresis},
      {vk::kOem2, false, KeyLayout::US, kXSlash},
      {vk::kOem2, false, KeyLayout::German, kXNumbersign},
      {vk::kOem4, false, KeyLayout::German, kXSsharp},
      {vk::kOem102, false, KeyLayout::German, kXLess},
      {vk::kCancel, false, KeyLayout::US, kXCancel},  // only one key: taken whatever the flag
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeysymForVirtualKey(c.code, c.extended, c.layout), c.keysym)
        << std::hex << c.code << " " << c.extended;
  }
  // Codes with no entry, here 0xFF and 0, give an empty result.
  EXPECT_FALSE(KeysymForVirtualKey(0xFF, false, KeyLayout::US));
  EXPECT_FALSE(KeysymForVirtualKey(0, false, KeyLayout::US));
}

TEST(KeyTable, KeysymToVirtualKeyUnderstandsBothLayouts) {
  struct Case {
    std::uint32_t keysym;
    VirtualKey key;
  };
  // Upper-case 0x41 maps like lower-case 'a', and digits and function keys map by offset from the
  // first one (F1 plus 11 gives 0x7B). German-only keysyms map to the OEM codes that produce them.
  const Case cases[] = {
      {kXa, {'A', false}},
      {0x41, {'A', false}},
      {kX0 + 7, {'7', false}},
      {kXF1 + 11, {0x7B, false}},
      {kXHome, {vk::kHome, true}},
      {kXKpHome, {vk::kHome, false}},
      {kXKpEnter, {vk::kReturn, true}},
      {kXControlR, {vk::kControl, true}},
      {kXSemicolon, {vk::kOem1, false}},
      {kXUdiaeresis, {vk::kOem1, false}},
      {kXNumbersign, {vk::kOem2, false}},
      {kXLess, {vk::kOem102, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(VirtualKeyForKeysym(c.keysym), c.key) << std::hex << c.keysym;
  EXPECT_FALSE(VirtualKeyForKeysym(0x20ac));  // the euro sign has no key of its own
}

TEST(KeyTable, EveryCodeOfALayoutComesBackToItself) {
  for (KeyLayout layout : {KeyLayout::US, KeyLayout::German}) {
    // Only codes that have a keysym are checked; code 0 is left out, as it never has one.
    for (int code = 1; code < 256; ++code) {
      for (bool extended : {false, true}) {
        const auto keysym = KeysymForVirtualKey(code, extended, layout);
        if (!keysym) continue;
        const auto back = VirtualKeyForKeysym(*keysym);
        ASSERT_TRUE(back) << std::hex << code;
        // Aliases (left/right modifiers, two print keys) may name the generic code.
        if (code < 0xA0 && code != 0x2A) {
          EXPECT_EQ(back->code, code) << std::hex << code;
        }
      }
    }
  }
}

TEST(KeyTable, LayoutDetection) {
  // The callback answers whether a keysym is available: accepting u umlaut means German, and
  // accepting nothing falls back to US.
  EXPECT_EQ(DetectLayout([](std::uint32_t k) { return k == kXUdiaeresis; }), KeyLayout::German);
  EXPECT_EQ(DetectLayout([](std::uint32_t) { return false; }), KeyLayout::US);
}

TEST(PressKey, ModifiersAroundTheKeyAndTheExtendedRule) {
  struct Case {
    const char* what;
    int code;
    KeyModifiers held;
    std::vector<std::string> events;
  };
  // Modifiers are {shift, ctrl, alt}, pressed as Ctrl, Shift, Alt and released in reverse, with
  // the key itself in between. Holding Ctrl while pressing Control sends it twice. Left, Home,
  // Delete and virtual key 3 go out extended; the digit '3' (code 51) and Return do not.
  const Case cases[] = {
      {"A", 'A', {}, {"key down 65", "key up 65"}},
      {"Shift+A", 'A', {true, false, false}, {"key down 16", "key down 65", "key up 65", "key up 16"}},
      {"Ctrl+C", 'C', {false, true, false}, {"key down 17", "key down 67", "key up 67", "key up 17"}},
      {"Ctrl alone", vk::kControl, {false, true, false}, {"key down 17", "key down 17", "key up 17", "key up 17"}},
      {"all three",
       'X',
       {true, true, true},
       {"key down 17", "key down 16", "key down 18", "key down 88", "key up 88", "key up 18", "key up 16",
        "key up 17"}},
      {"Left is extended", vk::kLeft, {}, {"key down 37 ext", "key up 37 ext"}},
      {"Home is extended", vk::kHome, {}, {"key down 36 ext", "key up 36 ext"}},
      {"digit 3 is not", '3', {}, {"key down 51", "key up 51"}},
      {"virtual key 3 is", vk::kCancel, {}, {"key down 3 ext", "key up 3 ext"}},
      {"Delete is", vk::kDelete, {}, {"key down 46 ext", "key up 46 ext"}},
      {"Return is not", vk::kReturn, {}, {"key down 13", "key up 13"}},
  };
  for (const auto& c : cases) {
    RecordingInputInjector injector;
    PressKey(injector, c.code, c.held);
    EXPECT_EQ(injector.events, c.events) << c.what;
  }
}

// Each character of the reference has one key of its own, and that key gives the
// character back; AltGr keys are the German layout's and the three kept for ^ ` ´.
TEST(ReferenceKeys, EveryCharacterHasItsOwnKeyAndBack) {
  // keys collects each (code, shift, altGr) already used, and seen holds the keysyms already
  // checked, so a keysym listed twice is tested only once.
  std::set<std::tuple<int, bool, bool>> keys;
  std::set<std::uint32_t> seen;
  for (const std::uint32_t keysym : ReferenceKeysyms()) {
    if (!seen.insert(keysym).second) continue;
    const auto key = ReferenceKeyOfKeysym(keysym);
    ASSERT_TRUE(key) << std::hex << keysym;
    EXPECT_TRUE(keys.insert({key->code, key->shift, key->altGr}).second)
        << "two characters on one key: " << std::hex << keysym;
    EXPECT_EQ(KeysymOfReferenceKey(*key), keysym) << std::hex << keysym;
  }
  // Every printable ASCII character from space to tilde must have a reference key.
  for (unsigned c = 0x20; c < 0x7F; ++c) EXPECT_TRUE(ReferenceKeyOfKeysym(c)) << "US character " << char(c);
  struct Case {
    std::uint32_t keysym;
    ReferenceKey key;
  };
  // AltGr carries @ on Q, the euro on E, { on 7, and backslash, | and ^ on OEM keys. The u umlaut
  // needs no modifier, and ';' is Shift plus comma.
  const Case cases[] = {
      {0x40 /* @ */, {'Q', false, true}},           {0x20ac /* euro */, {'E', false, true}},
      {0x7b /* { */, {'7', false, true}},           {0x5c /* backslash */, {vk::kOem4, false, true}},
      {0x7c /* | */, {vk::kOem102, false, true}},   {0xfc /* u umlaut */, {vk::kOem1, false, false}},
      {0x3b /* ; */, {vk::kOemComma, true, false}}, {0x5a /* Z */, {'Z', true, false}},
      {0x5e /* ^ */, {vk::kOem5, false, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReferenceKeyOfKeysym(c.keysym), c.key) << std::hex << c.keysym;
  // Keys outside the table, such as Return or F1, have no character in either direction.
  EXPECT_FALSE(ReferenceKeyOfKeysym(0xff0d /* Return */));
  EXPECT_FALSE(KeysymOfReferenceKey({vk::kF1, false, false}));
  EXPECT_FALSE(KeysymOfReferenceKey({'T', false, true}));  // Ctrl+Alt+T stays a shortcut
}

}  // namespace
}  // namespace qep
