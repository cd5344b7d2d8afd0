// The user-visible texts of the relay transport, looked up by their message keys in the
// translation store at the moment they are shown. A process without a store (a tool, a
// test) gets the German texts of the message tables, never an empty box.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qep {

// Why a request failed, as far as the user can act on it.
enum class TransferFailure { Refused, UnknownHost, TimedOut, BadAddress, HttpStatus, ProxyDown, ProxyUnknown, Other };

// The failure in the user's language, then the transport's own (English) words marked as
// such on a line of their own: what a box shows as its technical information.
std::string ExplainTransferFailure(TransferFailure failure, std::string_view technical);

// The text of the key in the current language (UTF-8).
std::string TransportText(std::string_view key);

// Replaces each "%s" of the template, in order, by the next argument; arguments are never
// read as templates themselves, so texts from the network cannot inject placeholders.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> arguments);

}  // namespace qep
