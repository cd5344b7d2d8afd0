/*
 * Reads and writes the stored proxy settings through the registry-setting helpers. It keeps two
 * replaceable hooks, a dialog handler and a system proxy detector, as function-local statics
 * guarded by one mutex. BuildProxyDefinition turns the stored values into the connection record.
 * PrepareProxySettings loads the values, fills gaps from one detection run and adds an
 * authentication explanation, then saves at once or only after the dialog is confirmed. The
 * password is stored as enciphered hex of its Windows-1252 form and read back through the reverse
 * conversions.
 */
#include "transport/proxy_definition.h"

#include <charconv>
#include <mutex>
#include <utility>

#include "config/language.h"
#include "config/registry_settings.h"
#include "crypto/crypt_rijndael.h"
#include "platform/system_info.h"
#include "support/codepage.h"
#include "support/errors.h"
#include "support/utilities.h"

namespace qep {

namespace {

// Function-local statics are built on first use, whatever the order of static initialisation.
std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}
ProxyDialogHandler& DialogHandler() {
  static ProxyDialogHandler handler;
  return handler;
}
SystemProxyDetector& Detector() {
  static SystemProxyDetector detector;
  return detector;
}

// Empty text, non-digits, trailing characters or overflow all give 0; "8080" gives 8080 and "80x"
// gives 0.
std::int32_t NumberOrZero(std::string_view text) {
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string ReadProxyText(std::string_view name) { return ReadRegText(name, kProxyKey); }

// Hex text is deciphered and then converted from Windows-1252 to UTF-8. Only ConversionError is
// swallowed; other errors propagate.
std::string StoredPassword() {
  const std::string hex = ReadProxyText(kProxyPasswordValue);
  try {
    return Cp1252ToUtf8(DecryptFromHex(hex));
  } catch (const ConversionError&) {
    // A damaged stored value must not stop every connection attempt; the user types the
    // password again in the dialog.
    return {};
  }
}

// The explanations are German in the German interface and in processes without a
// translation store, English otherwise.
bool GermanTexts() { return LanguageStore() == nullptr || LanguageStore()->CurrentLanguage() == "DE"; }

// The hook is copied under the lock and called without it. A slow detection then blocks no hook
// change, and a detector that installs hooks cannot deadlock. Without a detector the result is
// empty.
TProxyEinst Detect(std::string_view url) {
  SystemProxyDetector detector;
  {
    std::lock_guard lock(HookMutex());
    detector = Detector();
  }
  return detector ? detector(url) : TProxyEinst{};
}

}  // namespace

// Calls already running keep the handler they copied.
void SetProxyDialogHandler(ProxyDialogHandler handler) {
  std::lock_guard lock(HookMutex());
  DialogHandler() = std::move(handler);
}

void SetSystemProxyDetector(SystemProxyDetector detector) {
  std::lock_guard lock(HookMutex());
  Detector() = std::move(detector);
}

std::string_view NtlmExplanationText() {
  if (!GermanTexts()) {
    return "The proxy server needs a secure authentication. (NTLM - Windows)\n\r\n\rPlease enter the logon "
           "domain of your station followed by a \\, your user name and the password.";
  }
  return "Der Proxyserver benötigt eine sichere Authentifizierung. (NTLM - Windows)\n\r\n\rBitte geben Sie "
         "die "
         "Anmeldedomäne ihrer Station gefolgt von einem \\ ihren Benutzernamen und das Passwort ein.";
}

std::string_view BasicExplanationText() {
  if (!GermanTexts()) {
    return "The proxy server needs a standard authentication.\n\r\n\rPlease enter your user name and the "
           "password.";
  }
  return "Der Proxyserver benötigt eine Standard Authentifizierung.\n\r\n\rBitte geben Sie Ihren "
         "Benutzernamen "
         "und das Passwort ein.";
}

void BuildProxyDefinition(TProxyDef& definition, std::string& authScheme, bool takeStoredScheme) {
  const std::string active = ReadProxyText(kProxyAktivValue);
  if (active == "0") {
    definition.ProxyServer = ReadProxyText(kProxyServerValue);
    definition.Port = NumberOrZero(ReadProxyText(kProxyPortValue));
    definition.Username = ReadProxyText(kProxyUsernameValue);
    definition.Password = StoredPassword();
    // Only a known scheme is written back. Another non-empty scheme is used for the record but not
    // stored.
    if (authScheme == "BASIC" || authScheme == "NTLM") {
      WriteRegText(kProxyAuthArtValue, authScheme, kProxyKey);
    } else if (authScheme.empty() && takeStoredScheme) {
      // Written into the caller's string, so the caller sees the stored scheme too.
      authScheme = ReadProxyText(kProxyAuthArtValue);
    }
    definition.AuthArt = authScheme;
    definition.Definiert = true;
  } else if (active == "-1") {
    definition.Definiert = true;
    definition.ProxyServer.clear();
    definition.Port = 0;
    definition.Username.clear();
    definition.Password.clear();
  }
}

void SaveProxySettings(const ProxyDialogValues& values) {
  // An empty server switches to direct mode and also clears the stored scheme.
  if (!values.ProxyServer.empty()) {
    WriteRegText(kProxyAktivValue, "0", kProxyKey);
  } else {
    WriteRegText(kProxyAktivValue, "-1", kProxyKey);
    WriteRegText(kProxyAuthArtValue, "", kProxyKey);
  }
  WriteRegText(kProxyServerValue, values.ProxyServer, kProxyKey);
  // The port is stored as text; BuildProxyDefinition reads it back through NumberOrZero.
  WriteRegText(kProxyPortValue, values.Port, kProxyKey);
  WriteRegText(kProxyUsernameValue, values.Username, kProxyKey);
  WriteRegText(kProxyPasswordValue, EncryptToHex(Utf8ToCp1252(values.Password)), kProxyKey);
  WriteRegFlag(kProxyErzwValue, values.ProxyErzw, kProxyKey);
  // This flag lives under the product key, not the proxy key.
  WriteRegFlag(kServerManualChoiceValue, values.ServerManualChoice, kProductKey);
}

ProxyDialogValues StoredProxyDialogValues() {
  ProxyDialogValues values;
  values.ProxyServer = ReadProxyText(kProxyServerValue);
  values.Port = ReadProxyText(kProxyPortValue);
  values.Username = ReadProxyText(kProxyUsernameValue);
  values.Password = StoredPassword();
  values.ProxyErzw = ReadRegFlag(kProxyErzwValue, false, kProxyKey);
  values.ServerManualChoice = ReadRegFlag(kServerManualChoiceValue, false, kProductKey);
  return values;
}

bool PrepareProxySettings(bool showDialog, int top, int left, bool authNeeded, std::string_view connectionUrl,
                          std::string_view authScheme) {
  ProxyDialogValues values = StoredProxyDialogValues();
  values.ConnectionUrl.assign(connectionUrl);

  // One detection serves both questions (what to fill in, and whether there is a proxy at
  // all): a second run would download and run a configuration script again, and repeat
  // its warnings.
  const TProxyEinst found = Detect(connectionUrl);
  // Detection fills in only when no server is stored. User and password come from detection only
  // where the stored ones are empty.
  if (values.ProxyServer.empty()) {
    values.ProxyServer = found.Host;
    values.Port = found.Port;
    if (values.Username.empty()) values.Username = found.User;
    if (values.Password.empty()) values.Password = found.Password;
  }
  if (authNeeded) {
    // When authentication is needed, a stored user name wins over a detected one.
    if (const std::string stored = ReadProxyText(kProxyUsernameValue); !stored.empty()) values.Username = stored;
    if (authScheme.find("NTLM") != std::string_view::npos) {
      // The logon domain of a Windows account has no counterpart on this platform; the
      // user types it in the dialog.
      values.Explanation.assign(NtlmExplanationText());
    } else {
      // Basic authentication falls back to the logged-on user's name.
      if (values.Username.empty()) values.Username = CurrentUserName();
      values.Explanation.assign(BasicExplanationText());
    }
  }
  if (found.Host.empty() && values.ProxyServer.empty()) return false;

  if (!showDialog) {
    SaveProxySettings(values);
    return true;
  }
  // Copied under the lock and called without it, because the modal dialog can stay open for a long
  // time.
  ProxyDialogHandler handler;
  {
    std::lock_guard lock(HookMutex());
    handler = DialogHandler();
  }
  values.Top = top;
  values.Left = left;
  // A missing handler counts as a closed dialog.
  if (!handler || !handler(values)) return false;
  SaveProxySettings(values);
  return true;
}

}  // namespace qep
