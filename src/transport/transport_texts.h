// The user-visible texts of the relay transport, looked up by their message keys at the
// moment they are shown. The program installs the translation engine's lookup; until it
// does (tools, tests) the German texts of the message tables are used.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qep {

using TextLookup = std::function<std::string(std::string_view key)>;

// Installs the lookup (an empty function removes it). A lookup that answers an empty text
// for a key falls back to the German text.
void SetTransportTextLookup(TextLookup lookup);

// The text of the key in the current language (UTF-8).
std::string TransportText(std::string_view key);

// Replaces each "%s" of the template, in order, by the next argument; arguments are never
// read as templates themselves, so texts from the network cannot inject placeholders.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> arguments);

}  // namespace qep
