// The proxy definition record and the part of the proxy settings that the request layer
// drives before every connection test: building the record from the stored proxy values
// (key "\Software\VARNIKOR\QEPWORKS\Proxy") and preparing those values, silently or
// through the connection settings dialog. The dialog itself and the detection of the
// system's proxy belong to the user interface and the platform; they reach this module
// through two installable hooks, and without them the stored values are used as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/session_endpoint.h"

namespace qep {

// TProxyDef, the record itself, travels inside the session endpoint
// (protocol/session_endpoint.h).

// What proxy detection found: both empty when nothing was found.
// User and password come along where the source names them (http://user:pw@host:port).
struct TProxyEinst {
  std::string Host;
  std::string Port;
  std::string User;
  std::string Password;
};

// Stored value names of the proxy key.
inline constexpr std::string_view kProxyAktivValue = "ProxyAktiv";
inline constexpr std::string_view kProxyServerValue = "ProxyServer";
inline constexpr std::string_view kProxyPortValue = "Port";
inline constexpr std::string_view kProxyUsernameValue = "Username";
inline constexpr std::string_view kProxyPasswordValue = "Password";
inline constexpr std::string_view kProxyAuthArtValue = "AuthArt";
inline constexpr std::string_view kProxyErzwValue = "ProxyErzw";
inline constexpr std::string_view kServerManualChoiceValue = "QEPSrvManWaehlen";  // product key

// Builds the record from the stored values. `authScheme` is the scheme the request layer
// knows: a known scheme is also stored as AuthArt; when it knows none and
// `takeStoredScheme` is set, it first takes the stored AuthArt. ProxyAktiv "0": proxy in
// use; "-1": direct (server, port, user, password cleared); anything else leaves the
// record as it was. A stored password that is not a valid enciphered text reads as empty.
void BuildProxyDefinition(TProxyDef& definition, std::string& authScheme, bool takeStoredScheme);

// The values the connection settings dialog edits (UTF-8, the password plain).
struct ProxyDialogValues {
  std::string ProxyServer;
  std::string Port;
  std::string Username;
  std::string Password;
  bool ProxyErzw = false;
  bool ServerManualChoice = false;
  std::string ConnectionUrl;  // the attempt that asked for the dialog
  std::string Explanation;    // why authentication is asked for; empty from the menu
  int Top = 0;
  int Left = 0;
};

// Shows the dialog modally over the given values; true when the user left it through OK
// (the values are then saved), false when it was closed.
using ProxyDialogHandler = std::function<bool(ProxyDialogValues& values)>;
// Finds the system's proxy for the connection URL (may be empty).
using SystemProxyDetector = std::function<TProxyEinst(std::string_view connectionUrl)>;

void SetProxyDialogHandler(ProxyDialogHandler handler);
void SetSystemProxyDetector(SystemProxyDetector detector);

// Fills the dialog's values from the stored settings, completes them (detection, the
// user name when authentication is needed) and saves them: at once when `showDialog` is
// false, otherwise only when the dialog is left through OK. Without a proxy host found or
// stored, nothing is saved. Without an installed dialog a dialog request saves nothing,
// as if the dialog had been closed. True when the settings are ready for the next
// attempt; false when the dialog was asked for and not left through OK, or when there is
// no proxy to ask about: then another attempt would only repeat the refused one.
bool PrepareProxySettings(bool showDialog, int top, int left, bool authNeeded, std::string_view connectionUrl,
                          std::string_view authScheme);

// The stored values as the dialog shows them (the password deciphered).
ProxyDialogValues StoredProxyDialogValues();

// Writes the values to the stored settings.
void SaveProxySettings(const ProxyDialogValues& values);

// The explanations shown in the dialog when the proxy asks for authentication, in the
// current language (German without a translation store).
std::string_view NtlmExplanationText();
std::string_view BasicExplanationText();

}  // namespace qep
