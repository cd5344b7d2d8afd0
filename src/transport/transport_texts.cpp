/*
 * Finds the user-visible transport texts and fills them in. TransportText asks the translation
 * store first, then the built-in German table, and last gives back the key itself.
 * ExplainTransferFailure turns a TransferFailure into its message key, looks the key up and adds
 * the technical words on a line of their own. FormatText fills "%s" slots, scanning only the
 * template.
 */
#include "transport/transport_texts.h"

#include "config/language.h"
#include "transport/status_display.h"

namespace qep {

namespace {

// Pairs a message key with its built-in text. Both are string_views into literals, so the table
// below can be constexpr.
struct DefaultText {
  std::string_view key;
  std::string_view text;
};

// The German entries of the message tables for the keys this module shows, for processes
// that run without a translation store.
constexpr DefaultText kDefaults[] = {
    {"ClHtk100", "Initiere Verbindung..."},
    {"GlMessBox109",
     "Versuch Nr.%s\r\n\r\nDie Verbindung zum zentralen Server konnte\r\nnicht hergestellt werden!\r\n\r\n"
     "Technische Information:\r\n[%s]"},
    {"GlMessBox110", "Verbindungsfehler"},
    {"coNetzAbgelehnt", "Unter dieser Adresse und diesem Port nimmt kein Server die Verbindung an."},
    {"coNetzUnbekannt", "Die Serveradresse ist nicht bekannt."},
    {"coNetzZeit", "Der Server hat nicht rechtzeitig geantwortet."},
    {"coNetzAdresse", "Die Serveradresse ist ungültig."},
    {"coNetzAntwort", "Der Server hat die Anfrage abgewiesen."},
    {"coNetzAllg", "Netzwerkfehler."},
    {"coProxyNichtErreichbar", "Der Proxyserver nimmt unter dieser Adresse und diesem Port keine Verbindung an."},
    {"coProxyUnbekannt", "Die Adresse des Proxyservers ist nicht bekannt."},
    {"coProxyAbgelehnt", "Der Proxyserver %s hat die Anmeldung abgelehnt.\r\n\r\nBitte prüfen Sie Benutzername und Passwort in den Verbindungseinstellungen."},
    {"coProxyAbgelehntWiederholt", "Der Proxyserver %s hat die Anmeldung auch nach %s Versuchen abgelehnt.\r\n\r\nBitte prüfen Sie Benutzername und Passwort in den Verbindungseinstellungen."},
    {"coProxyVariable", "Die Umgebungsvariable %s nennt keinen nutzbaren HTTP-Proxy und wird nicht beachtet."},
    {"coPacNichtLadbar", "Die Datei zur automatischen Proxykonfiguration konnte nicht geladen werden; die Verbindung wird ohne sie versucht.\r\nPAC-Datei: %s\r\n\r\nTechnische Information:\r\n[%s]"},
    {"coPacFehler", "Das Skript zur automatischen Proxykonfiguration ist fehlerhaft und wird nicht verwendet; die Verbindung wird direkt versucht.\r\nPAC-Datei: %s\r\n\r\nTechnische Information:\r\n[%s]"},
    {"GlMessBox113",
     "Hinweis!\r\n\r\nDieses QEP Modul verwendet eine veraltete Protokollversion.\r\n\r\nBitte laden Sie "
     "sich "
     "ein aktuelles Modul vom Betreiber dieses\r\nQEP Systems.\r\n\r\nEin aktuelles Modul können Sie über "
     "die "
     "Webseite des Betreibers beziehen."},
    {"GlMessBox114", "Veraltetes Modul"},
};

}  // namespace

// Three steps, in order. A non-empty store text wins; an empty one counts as missing. Then the
// German table is searched. Last the key itself is returned, so an unknown key such as "xyz" shows
// "xyz" rather than an empty box.
std::string TransportText(std::string_view key) {
  std::string text = LookupText(key);
  if (!text.empty()) return text;
  for (const auto& entry : kDefaults) {
    if (entry.key == key) return std::string(entry.text);
  }
  return std::string(key);
}

std::string ExplainTransferFailure(TransferFailure failure, std::string_view technical) {
  struct Reason {
    TransferFailure failure;
    std::string_view key;
  };
  // Each failure appears once. TransferFailure::Other has no entry, so it keeps the "coNetzAllg"
  // key set before the scan.
  static constexpr Reason kReasons[] = {{TransferFailure::Refused, "coNetzAbgelehnt"},
                                        {TransferFailure::UnknownHost, "coNetzUnbekannt"},
                                        {TransferFailure::TimedOut, "coNetzZeit"},
                                        {TransferFailure::BadAddress, "coNetzAdresse"},
                                        {TransferFailure::HttpStatus, "coNetzAntwort"},
                                        {TransferFailure::ProxyDown, "coProxyNichtErreichbar"},
                                        {TransferFailure::ProxyUnknown, "coProxyUnbekannt"}};
  std::string_view key = "coNetzAllg";
  for (const Reason& reason : kReasons) {
    if (reason.failure == failure) key = reason.key;
  }
  std::string text = TransportText(key);
  // With no technical words, no extra line is added. Otherwise the text gets "\r\ncurl: " and the
  // words, e.g. "...\r\ncurl: Connection refused".
  if (!technical.empty()) text += "\r\ncurl: " + std::string(technical);
  return text;
}

// Only the template is scanned, so a "%s" inside an argument is copied as it is. A slot with no
// argument left becomes nothing, and extra arguments are dropped. Example: "Versuch Nr.%s" with
// {"3"} gives "Versuch Nr.3".
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  std::string out;
  auto next = arguments.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The bounds check lets a "%" at the very end of the template pass through as plain text. Any
    // "%" not followed by 's' is copied unchanged.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      if (next != arguments.end()) out.append(*next++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace qep
