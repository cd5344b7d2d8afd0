// The two-way table between Windows virtual-key codes (what the key channel carries) and
// X keysyms. The presenting side turns a code into the keysym of the local layout and
// presses the key that carries it; the viewing side turns the unshifted keysym of the key
// the user pressed into a code. Punctuation keys depend on the layout: the US and the
// German layout are known.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace qep {

namespace vk {
inline constexpr int kCancel = 0x03, kBack = 0x08, kTab = 0x09, kClear = 0x0C, kReturn = 0x0D;
inline constexpr int kShift = 0x10, kControl = 0x11, kMenu = 0x12, kPause = 0x13, kCapital = 0x14;
inline constexpr int kEscape = 0x1B, kSpace = 0x20, kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24;
inline constexpr int kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
inline constexpr int kInsert = 0x2D, kDelete = 0x2E;
inline constexpr int kF1 = 0x70, kF24 = 0x87;
inline constexpr int kOem1 = 0xBA, kOemPlus = 0xBB, kOemComma = 0xBC, kOemMinus = 0xBD, kOemPeriod = 0xBE;
inline constexpr int kOem2 = 0xBF, kOem3 = 0xC0, kOem4 = 0xDB, kOem5 = 0xDC, kOem6 = 0xDD, kOem7 = 0xDE;
inline constexpr int kOem102 = 0xE2;
}  // namespace vk

enum class KeyLayout { US, German };

struct VirtualKey {
  int code = 0;
  bool extended = false;
  bool operator==(const VirtualKey&) const = default;
};

// The keysym to press for a code on the given layout. With `extended` the navigation
// block's key (Home) is chosen over the keypad's (KP_Home), the right Ctrl and Alt over the
// left ones, the keypad's Enter over Return. Nothing for codes without a key.
std::optional<std::uint32_t> KeysymForVirtualKey(int code, bool extended, KeyLayout layout);

// The code of an unshifted keysym (either layout's punctuation is understood).
std::optional<VirtualKey> VirtualKeyForKeysym(std::uint32_t keysym);

// Characters on the wire. A key record names a character by the key that types it on one
// fixed layout, the German one (AltGr as Ctrl+Alt, as Windows records it), whatever the
// two desktops' own layouts are: the viewing side turns the character its user typed into
// that key, the presenting side turns the key back into the character and types it with
// whatever key its own layout has for it. The German layout is the reference because it
// types every character of the US layout too; the three characters it has only as dead
// keys (^ ` ´) are given AltGr combinations of those keys that the layout leaves free.
struct ReferenceKey {
  int code = 0;
  bool shift = false;
  bool altGr = false;
  bool operator==(const ReferenceKey&) const = default;
};
// The key of a character keysym on the reference layout; nothing for keysyms that are not
// characters of the German or US layout (function and navigation keys, other scripts).
std::optional<ReferenceKey> ReferenceKeyOfKeysym(std::uint32_t keysym);
// The character keysym a key stands for; nothing when that key types no character.
std::optional<std::uint32_t> KeysymOfReferenceKey(const ReferenceKey& key);
// Every character keysym of the reference (tests walk it).
std::span<const std::uint32_t> ReferenceKeysyms();

// German when the keyboard carries "ü" on a key's first level, else US.
KeyLayout DetectLayout(const std::function<bool(std::uint32_t keysym)>& onFirstLevel);

}  // namespace qep
