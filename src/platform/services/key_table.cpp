/*
 * Maps between Windows virtual-key codes and X keysyms, and between keysyms and the keys of a
 * German reference layout. Letters, digits and function keys are computed from their codes. Other
 * keys come from a table of keys that are the same on every layout, plus a punctuation table for
 * the US or the German layout; a code with two variants has one row for each. DetectLayout picks
 * the punctuation table by asking whether ü sits on some key's first level. The reference table
 * and ReferenceKeysyms serve desktops that type characters instead of keys.
 */
#include "platform/services/key_table.h"

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_CURRENCY
#define XK_XKB_KEYS
#include <X11/keysymdef.h>

#include <array>
#include <iterator>
#include <span>

namespace qep {

namespace {

// One key: its virtual-key code, the keysym it produces, and whether this row is the extended
// variant of the code.
struct KeyRow {
  int code;
  std::uint32_t keysym;
  bool extended;
};

// Keys that are the same on every layout. A code with two rows has a keypad (or left)
// key and an extended key.
constexpr KeyRow kCommonKeys[] = {
    {vk::kCancel, XK_Cancel, true},
    {vk::kBack, XK_BackSpace, false},
    {vk::kTab, XK_Tab, false},
    {vk::kClear, XK_Clear, false},
    {vk::kClear, XK_KP_Begin, false},
    {vk::kReturn, XK_Return, false},
    {vk::kReturn, XK_KP_Enter, true},
    {vk::kShift, XK_Shift_L, false},
    {vk::kShift, XK_Shift_R, true},
    {vk::kControl, XK_Control_L, false},
    {vk::kControl, XK_Control_R, true},
    {vk::kMenu, XK_Alt_L, false},
    {vk::kMenu, XK_Alt_R, true},
    {vk::kPause, XK_Pause, false},
    {vk::kCapital, XK_Caps_Lock, false},
    {vk::kEscape, XK_Escape, false},
    {vk::kSpace, XK_space, false},
    {vk::kPrior, XK_Prior, true},
    {vk::kPrior, XK_KP_Prior, false},
    {vk::kNext, XK_Next, true},
    {vk::kNext, XK_KP_Next, false},
    {vk::kEnd, XK_End, true},
    {vk::kEnd, XK_KP_End, false},
    {vk::kHome, XK_Home, true},
    {vk::kHome, XK_KP_Home, false},
    {vk::kLeft, XK_Left, true},
    {vk::kLeft, XK_KP_Left, false},
    {vk::kUp, XK_Up, true},
    {vk::kUp, XK_KP_Up, false},
    {vk::kRight, XK_Right, true},
    {vk::kRight, XK_KP_Right, false},
    {vk::kDown, XK_Down, true},
    {vk::kDown, XK_KP_Down, false},
    {0x29, XK_Select, false},
    {0x2C, XK_Print, false},
    {0x2A, XK_Print, false},
    {vk::kInsert, XK_Insert, true},
    {vk::kInsert, XK_KP_Insert, false},
    {vk::kDelete, XK_Delete, true},
    {vk::kDelete, XK_KP_Delete, false},
    {0x2F, XK_Help, false},
    {0x5B, XK_Super_L, true},
    {0x5C, XK_Super_R, true},
    {0x5D, XK_Menu, true},
    {0x60, XK_KP_0, false},
    {0x61, XK_KP_1, false},
    {0x62, XK_KP_2, false},
    {0x63, XK_KP_3, false},
    {0x64, XK_KP_4, false},
    {0x65, XK_KP_5, false},
    {0x66, XK_KP_6, false},
    {0x67, XK_KP_7, false},
    {0x68, XK_KP_8, false},
    {0x69, XK_KP_9, false},
    {0x6A, XK_KP_Multiply, false},
    {0x6B, XK_KP_Add, false},
    {0x6C, XK_KP_Separator, false},
    {0x6D, XK_KP_Subtract, false},
    {0x6E, XK_KP_Decimal, false},
    {0x6F, XK_KP_Divide, true},
    {0x90, XK_Num_Lock, true},
    {0x91, XK_Scroll_Lock, false},
    {0xA0, XK_Shift_L, false},
    {0xA1, XK_Shift_R, false},
    {0xA2, XK_Control_L, false},
    {0xA3, XK_Control_R, true},
    {0xA4, XK_Alt_L, false},
    {0xA5, XK_Alt_R, true},
};

// The OEM punctuation keys of the US layout, each by the keysym on the key's first level.
constexpr KeyRow kUsPunctuation[] = {
    {vk::kOem1, XK_semicolon, false},    {vk::kOemPlus, XK_equal, false},    {vk::kOemComma, XK_comma, false},
    {vk::kOemMinus, XK_minus, false},    {vk::kOemPeriod, XK_period, false}, {vk::kOem2, XK_slash, false},
    {vk::kOem3, XK_grave, false},        {vk::kOem4, XK_bracketleft, false}, {vk::kOem5, XK_backslash, false},
    {vk::kOem6, XK_bracketright, false}, {vk::kOem7, XK_apostrophe, false},  {vk::kOem102, XK_less, false},
};

// The same codes on the German layout, which puts umlauts, ß and dead keys on them; kOem1 gives ü
// where the US layout gives a semicolon.
constexpr KeyRow kGermanPunctuation[] = {
    {vk::kOem1, XK_udiaeresis, false},
    {vk::kOemPlus, XK_plus, false},
    {vk::kOemComma, XK_comma, false},
    {vk::kOemMinus, XK_minus, false},
    {vk::kOemPeriod, XK_period, false},
    {vk::kOem2, XK_numbersign, false},
    {vk::kOem3, XK_odiaeresis, false},
    {vk::kOem4, XK_ssharp, false},
    {vk::kOem5, 0xfe52 /* dead_circumflex */, false},
    {vk::kOem6, 0xfe51 /* dead_acute */, false},
    {vk::kOem7, XK_adiaeresis, false},
    {vk::kOem102, XK_less, false},
};

// Every layout other than German uses the US table.
std::span<const KeyRow> Punctuation(KeyLayout layout) {
  return layout == KeyLayout::German ? std::span<const KeyRow>(kGermanPunctuation)
                                     : std::span<const KeyRow>(kUsPunctuation);
}

// Letters, digits and function keys follow from their codes.
std::optional<std::uint32_t> ComputedKeysym(int code) {
  // Letter codes are uppercase ASCII, but the keysym returned is lowercase, the key's unshifted
  // symbol: 'C' gives XK_a + 2, which is XK_c. kF1 + 4 gives XK_F5.
  if (code >= 'A' && code <= 'Z') return std::uint32_t(XK_a + (code - 'A'));
  if (code >= '0' && code <= '9') return std::uint32_t(XK_0 + (code - '0'));
  if (code >= vk::kF1 && code <= vk::kF24) return std::uint32_t(XK_F1 + (code - vk::kF1));
  return std::nullopt;
}

// Both cases give the same code, so shift is not part of the virtual key. The flag is always
// false.
std::optional<VirtualKey> ComputedCode(std::uint32_t keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return VirtualKey{int('A' + (keysym - XK_a)), false};
  if (keysym >= XK_A && keysym <= XK_Z) return VirtualKey{int('A' + (keysym - XK_A)), false};
  if (keysym >= XK_0 && keysym <= XK_9) return VirtualKey{int('0' + (keysym - XK_0)), false};
  if (keysym >= XK_F1 && keysym <= XK_F24) return VirtualKey{int(vk::kF1 + (keysym - XK_F1)), false};
  return std::nullopt;
}

// A keysym and the reference key, with its shift and AltGr state, that types it.
struct ReferenceRow {
  std::uint32_t keysym;
  ReferenceKey key;
};

// The German layout as Windows has it: first and second level, then AltGr.
constexpr ReferenceRow kReference[] = {
    {'1', {'1', false, false}},
    {XK_exclam, {'1', true, false}},
    {'2', {'2', false, false}},
    {XK_quotedbl, {'2', true, false}},
    {XK_twosuperior, {'2', false, true}},
    {'3', {'3', false, false}},
    {XK_section, {'3', true, false}},
    {XK_threesuperior, {'3', false, true}},
    {'4', {'4', false, false}},
    {XK_dollar, {'4', true, false}},
    {'5', {'5', false, false}},
    {XK_percent, {'5', true, false}},
    {'6', {'6', false, false}},
    {XK_ampersand, {'6', true, false}},
    {'7', {'7', false, false}},
    {XK_slash, {'7', true, false}},
    {XK_braceleft, {'7', false, true}},
    {'8', {'8', false, false}},
    {XK_parenleft, {'8', true, false}},
    {XK_bracketleft, {'8', false, true}},
    {'9', {'9', false, false}},
    {XK_parenright, {'9', true, false}},
    {XK_bracketright, {'9', false, true}},
    {'0', {'0', false, false}},
    {XK_equal, {'0', true, false}},
    {XK_braceright, {'0', false, true}},
    {XK_ssharp, {vk::kOem4, false, false}},
    {XK_question, {vk::kOem4, true, false}},
    {XK_backslash, {vk::kOem4, false, true}},
    {XK_dead_acute, {vk::kOem6, false, false}},
    {XK_dead_grave, {vk::kOem6, true, false}},
    {XK_acute, {vk::kOem6, false, true}},
    {XK_grave, {vk::kOem6, true, true}},
    {XK_dead_circumflex, {vk::kOem5, false, false}},
    {XK_degree, {vk::kOem5, true, false}},
    {XK_asciicircum, {vk::kOem5, false, true}},
    {XK_at, {'Q', false, true}},
    {XK_EuroSign, {'E', false, true}},
    {XK_mu, {'M', false, true}},
    {XK_udiaeresis, {vk::kOem1, false, false}},
    {XK_Udiaeresis, {vk::kOem1, true, false}},
    {XK_plus, {vk::kOemPlus, false, false}},
    {XK_asterisk, {vk::kOemPlus, true, false}},
    {XK_asciitilde, {vk::kOemPlus, false, true}},
    {XK_odiaeresis, {vk::kOem3, false, false}},
    {XK_Odiaeresis, {vk::kOem3, true, false}},
    {XK_adiaeresis, {vk::kOem7, false, false}},
    {XK_Adiaeresis, {vk::kOem7, true, false}},
    {XK_numbersign, {vk::kOem2, false, false}},
    {XK_apostrophe, {vk::kOem2, true, false}},
    {XK_comma, {vk::kOemComma, false, false}},
    {XK_semicolon, {vk::kOemComma, true, false}},
    {XK_period, {vk::kOemPeriod, false, false}},
    {XK_colon, {vk::kOemPeriod, true, false}},
    {XK_minus, {vk::kOemMinus, false, false}},
    {XK_underscore, {vk::kOemMinus, true, false}},
    {XK_less, {vk::kOem102, false, false}},
    {XK_greater, {vk::kOem102, true, false}},
    {XK_bar, {vk::kOem102, false, true}},
    {XK_space, {vk::kSpace, false, false}},
};

// Letters follow from their codes.
std::optional<ReferenceKey> ComputedReference(std::uint32_t keysym) {
  // A lowercase letter is its key unshifted and an uppercase letter the same key with shift: XK_Q
  // gives {'Q', shift, no AltGr}.
  if (keysym >= XK_a && keysym <= XK_z) return ReferenceKey{int('A' + (keysym - XK_a)), false, false};
  if (keysym >= XK_A && keysym <= XK_Z) return ReferenceKey{int('A' + (keysym - XK_A)), true, false};
  return std::nullopt;
}

// The 52 extra entries are the 26 lowercase and 26 uppercase letters that ComputedReference
// covers, added after the table's keysyms. The array is exactly that size, so every slot is
// filled.
constexpr std::array<std::uint32_t, std::size(kReference) + 52> ReferenceList() {
  std::array<std::uint32_t, std::size(kReference) + 52> all{};
  std::size_t n = 0;
  for (const ReferenceRow& row : kReference) all[n++] = row.keysym;
  for (std::uint32_t c = 0; c < 26; ++c) {
    all[n++] = XK_a + c;
    all[n++] = XK_A + c;
  }
  return all;
}

// Built at compile time; ReferenceKeysyms returns a span over this static array.
constexpr auto kReferenceList = ReferenceList();

}  // namespace

// The table is searched first. Its letter-key rows carry non-letter keysyms (@, €, µ), so a plain
// letter always falls through to the computed form.
std::optional<ReferenceKey> ReferenceKeyOfKeysym(std::uint32_t keysym) {
  for (const ReferenceRow& row : kReference) {
    if (row.keysym == keysym) return row.key;
  }
  return ComputedReference(keysym);
}

// The first row equal in code, shift and AltGr wins. Unshifted and shifted letters without AltGr
// are computed: {'Q', shift} gives XK_Q, while {'Q', AltGr} is found in the table as XK_at.
std::optional<std::uint32_t> KeysymOfReferenceKey(const ReferenceKey& key) {
  for (const ReferenceRow& row : kReference) {
    if (row.key == key) return row.keysym;
  }
  // A letter key with AltGr that is not in the table types nothing known.
  if (key.code >= 'A' && key.code <= 'Z' && !key.altGr) {
    return std::uint32_t((key.shift ? XK_A : XK_a) + (key.code - 'A'));
  }
  return std::nullopt;
}

// The keysyms in table order, then the letters, for a caller that needs the whole reference
// layout.
std::span<const std::uint32_t> ReferenceKeysyms() { return kReferenceList; }

// A computed keysym wins first. Otherwise both tables are searched: a row whose extended flag
// matches is returned at once, and else the first row with the code. Example: kReturn extended
// gives XK_KP_Enter, while kEscape extended has no such row and falls back to XK_Escape.
std::optional<std::uint32_t> KeysymForVirtualKey(int code, bool extended, KeyLayout layout) {
  if (auto computed = ComputedKeysym(code)) return computed;
  const KeyRow* fallback = nullptr;
  for (std::span<const KeyRow> table : {std::span<const KeyRow>(kCommonKeys), Punctuation(layout)}) {
    for (const KeyRow& row : table) {
      if (row.code != code) continue;
      if (row.extended == extended) return row.keysym;
      // The fallback is taken only after both tables have been searched, so an exact match in the
      // punctuation table still beats it.
      if (fallback == nullptr) fallback = &row;
    }
  }
  if (fallback != nullptr) return fallback->keysym;
  return std::nullopt;
}

// All three tables are searched whatever the layout, and the first row with the keysym wins.
// XK_Shift_R gives {kShift, extended}, not 0xA1, and XK_Print gives 0x2C. Keysyms found only on
// the German layout, such as XK_udiaeresis, still map to their German key.
std::optional<VirtualKey> VirtualKeyForKeysym(std::uint32_t keysym) {
  if (auto computed = ComputedCode(keysym)) return computed;
  for (std::span<const KeyRow> table :
       {std::span<const KeyRow>(kCommonKeys), std::span<const KeyRow>(kUsPunctuation),
        std::span<const KeyRow>(kGermanPunctuation)}) {
    for (const KeyRow& row : table) {
      if (row.keysym == keysym) return VirtualKey{row.code, row.extended};
    }
  }
  return std::nullopt;
}

// Any layout with ü on a first level counts as German; every other layout counts as US.
KeyLayout DetectLayout(const std::function<bool(std::uint32_t keysym)>& onFirstLevel) {
  return onFirstLevel(XK_udiaeresis) ? KeyLayout::German : KeyLayout::US;
}

}  // namespace qep
