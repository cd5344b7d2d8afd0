/*
 * Holds the console's built-in German and English texts as static row tables and files them into a
 * TLanguage store, one form at a time. Each builder calls FileTexts once per form. FileTexts gets
 * the form entry, switches the store to "DE" to file the German rows, then to "EN" for the English
 * rows, so the store ends with "EN" current. Both builders file into the form with the empty name,
 * so their message rows end up in one table. Both need "DE" and "EN" already added to the store.
 */
#include "config/message_tables.h"

#include <optional>
#include <span>
#include <string_view>

#include "config/language.h"

namespace qep {

namespace {

// One component's texts in one language; nullptr marks a part that is not filed.
struct TextRow {
  // Component name within the form: for the form with the empty name it is the message key;
  // otherwise it is the name under which the component's texts are looked up.
  const char* component;
  // Caption part; the message tables file only captions, and LookupText returns only this part.
  const char* caption;
  // Items part; line breaks inside it separate the lines, as SplitTextLines reads them.
  const char* items;
  // Hint part; in the main window many rows set only this part, leaving the caption untouched.
  const char* hint;
};

// Turns a null part into nullopt so that AddText leaves that part alone instead of writing an
// empty string over it.
std::optional<std::string_view> Part(const char* text) {
  return text ? std::optional<std::string_view>(text) : std::nullopt;
}

// Files one window's (or the message table's) texts, first in German, then in English.
void FileTexts(TLanguage& store, std::string_view formName, std::span<const TextRow> german,
               std::span<const TextRow> english) {
  // Called before the SetLanguage switches; the reference stays valid across them because the
  // store keeps each form in its own allocation.
  TLangForm& form = store.FormEntry(formName);
  // SetLanguage rewrites the filing code of every form, this one included, so the rows below go
  // under "DE". If "DE" had never been added, this would select the default code instead, and the
  // English rows below would then overwrite the same elements part by part.
  store.SetLanguage("DE");
  // Rows are filed in table order, which sets the order ComponentNames reports for components new
  // to the form. A component name repeated later in the same table would overwrite the given parts
  // of its earlier element.
  for (const auto& row : german)
    store.AddText(form, row.component, Part(row.caption), Part(row.items), Part(row.hint));
  // After this switch the store stays on "EN" until SetLanguage is called again, so a caller that
  // wants another current language must select it after the builders have run.
  store.SetLanguage("EN");
  // English rows are matched to existing components by name, so a German and an English row for
  // the same component share one component holding two elements, one per code.
  for (const auto& row : english)
    store.AddText(form, row.component, Part(row.caption), Part(row.items), Part(row.hint));
}

// Message captions for the form with the empty name, keyed by message key. Each "\r\n" pair counts
// as one break: DisplayText turns the viewing-direction message into two lines, and "\r\n\r\n"
// leaves an empty line between paragraphs. Where a text contains %s, the English row of the same
// key carries the same number: one in GlMessBox106 and two in GlMessBox109.
constexpr TextRow kGlobalMessagesGerman[] = {
    {"MeldBlickRichtGew", "Blickrichtungswechsel wird\r\ndurchgeführt.", nullptr, nullptr},
    {"coStatSitzBeendet", "Sitzung wurde beendet", nullptr, nullptr},
    {"VieStat101", "Sitzung wird beendet...", nullptr, nullptr},
    {"VieBtStart102", "Sitzungsende", nullptr, nullptr},
    {"ClHtk100", "Initiere Verbindung...", nullptr, nullptr},
    {"Meld100", "Benachrichtigung", nullptr, nullptr},
    {"Meld102", "Umgeschaltet in \r\nPräsentationsmodus", nullptr, nullptr},
    {"Meld104", "Die Sitzungsaufzeichnung \r\nwird gespeichert.", nullptr, nullptr},
    {"Meld105", "Es werden Dateien vom \r\nPartner empfangen.", nullptr, nullptr},
    {"DatTrans100", "Dateiübertragung wird vorbereitet...", nullptr, nullptr},
    {"DatTrans101", "Dateiübertragung wird gestartet", nullptr, nullptr},
    {"DatTrans102", "Dateiübertragung aktiv", nullptr, nullptr},
    {"DatTrans103", "Warte auf Bestätigung...", nullptr, nullptr},
    {"GlMessBox101", "Technische Information:", nullptr, nullptr},
    {"GlMessBox104", "Hinweis", nullptr, nullptr},
    {"GlMessBox105", "Fehler bei der Dateiabholung vom QEPServer.", nullptr, nullptr},
    {"GlMessBox106",
     "Fehler im Dateiübertragungssystem.\r\nDie Datei %s konnte nicht wiederhergestellt werden.\r\nTechnische "
     "Information:\r\n",
     nullptr, nullptr},
    {"GlMessBox107",
     "Fehler im Dateiübertragungssystem.\r\n\r\nDie gelesenen Datenblöcke vom QEPServer konnten nicht "
     "\r\nwiederhergestellt werden.\r\n\r\nTechnische Information:\r\n",
     nullptr, nullptr},
    {"GlMessBox108", "Fehler bei der Dateiübertragung zum QEPServer.\r\n\r\nTechnische Information:\r\n", nullptr,
     nullptr},
    {"GlMessBox109",
     "Versuch Nr.%s\r\n\r\nDie Verbindung zum zentralen Server konnte\r\nnicht hergestellt "
     "werden!\r\n\r\nTechnische Information:\r\n[%s]",
     nullptr, nullptr},
    {"GlMessBox110", "Verbindungsfehler", nullptr, nullptr},
    {"GlMessBox111", "Der Schirm konnte nicht zum Partner übertragen werden!", nullptr, nullptr},
    {"GlMessBox112", "Die Version der DODA Datei ist ungültig.\r\nDer Ladevorgang wird abgebrochen.", nullptr,
     nullptr},
    {"GlMessBox113",
     "Hinweis!\r\n\r\nDieses QEP Modul verwendet eine veraltete Protokollversion.\r\n\r\nBitte laden Sie sich ein "
     "aktuelles Modul vom Betreiber dieses\r\nQEP Systems.\r\n\r\nEin aktuelles Modul können Sie über die "
     "Webseite des Betreibers beziehen.",
     nullptr, nullptr},
    {"GlMessBox114", "Veraltetes Modul", nullptr, nullptr},
    {"Exc1000", "Fehler beim Lesen der Konfiguration:", nullptr, nullptr},
    {"Exc1007", "Die Anzahl der erhaltenen Daten stimmt nicht mit dem Versender überein.", nullptr, nullptr},
    {"Exc1008", "Der Partner hat die Empfangsbereitschaft nicht in der vorgegebenen Zeit bestätigt.", nullptr,
     nullptr},
};
// Exc1007 and Exc1008 have German texts only: with English current they read empty.
constexpr TextRow kGlobalMessagesEnglish[] = {
    {"MeldBlickRichtGew", "Viewing direction is switched\r\nnow.", nullptr, nullptr},
    {"coStatSitzBeendet", "Session was finshed...", nullptr, nullptr},
    {"VieStat101", "Finishing session...", nullptr, nullptr},
    {"VieBtStart102", "Session closed", nullptr, nullptr},
    {"ClHtk100", "Initiating communication...", nullptr, nullptr},
    {"Meld100", "Information", nullptr, nullptr},
    {"Meld102", "Remote Control for your \r\nPartner disabled.", nullptr, nullptr},
    {"Meld104", "The recording of the \r\nsession is saved.", nullptr, nullptr},
    {"Meld105", "Files are received \r\nfrom partner.", nullptr, nullptr},
    {"DatTrans100", "File Transfer is prepared...", nullptr, nullptr},
    {"DatTrans101", "File Transfer is started", nullptr, nullptr},
    {"DatTrans102", "File Transfer in progress", nullptr, nullptr},
    {"DatTrans103", "waiting for confirmation...", nullptr, nullptr},
    {"GlMessBox101", "Technical information:", nullptr, nullptr},
    {"GlMessBox104", "Information", nullptr, nullptr},
    {"GlMessBox105", "Error getting file from QEPServer.", nullptr, nullptr},
    {"GlMessBox106",
     "Error in file transfer system.\r\n\r\nFile %s could not be rebuilt.\r\n\r\nTechnical Information:\r\n",
     nullptr, nullptr},
    {"GlMessBox107",
     "Error in file transfer system.\r\n\r\nData bocks read from QEPServer could not\r\nbe "
     "rebuilt.\r\n\r\nTechnical Information:\r\n",
     nullptr, nullptr},
    {"GlMessBox108", "Error during file transfer to QEPServer.\r\n\r\nTechnical Information:\r\n", nullptr,
     nullptr},
    {"GlMessBox109",
     "Attempt No.%s\r\n\r\nThe connection to the QEPServer \r\ncouldn't be established!\r\n\r\nTechnical "
     "Information:\r\n[%s]",
     nullptr, nullptr},
    {"GlMessBox110", "Communication Error!", nullptr, nullptr},
    {"GlMessBox111", "Screen could not be transmitted to partner!", nullptr, nullptr},
    {"GlMessBox112", "DODA fiel version is invalid.\r\nLoading process interrupted.", nullptr, nullptr},
    {"GlMessBox113",
     "Information!\r\n\r\nThis QEP module is using a deprecated protocol version.\r\n\r\nPlease download an "
     "up-to-date module from the provider\r\nof this QEP system.\r\n\r\nAn up-to-date modul can be downloaded "
     "from it's providers website.",
     nullptr, nullptr},
    {"GlMessBox114", "Deprecated Module", nullptr, nullptr},
    {"Exc1000", "Error reading configuration:", nullptr, nullptr},
};

// Console messages, filed by BuildConsoleTexts into the same empty-name form as the global ones.
// Their keys differ from the global keys, so neither builder overwrites the other's captions. A
// key filed by both would keep the console caption, since BuildConsoleTexts runs second in
// FillLanguageStore.
constexpr TextRow kConsoleMessagesGerman[] = {
    {"coWarnungMehrBenutzer",
     "Hinweis!\r\n\r\nUm eine Mehrbenutzer - Präsentationssitzung einzurichten aktivieren Sie\r\nbitte den "
     "entsprechenden Modus aus dem Kontextmenü der ZIZUrozuvu.\r\nWeiterführende Informationen finden Sie im "
     "Handbuch.\r\n\r\nDiese ZIZUrozuvu wird geschlossen.",
     nullptr, nullptr},
    {"coVerbinde", "Aufbau der Verbindung zum QEPServer", nullptr, nullptr},
    {"coErrNetzwerkProblem",
     "Es konnte auf Grund eines Netzwerkproblems keine Verbindung zum QEPServer hergestellt werden!", nullptr,
     nullptr},
    {"coErrVersionsproblem", "Versionsproblem", nullptr, nullptr},
    {"coErrPinUnguletig",
     "Ihr PIN wurde nicht aktzeptiert oder für Ihren Operator ist kein PIN gesetzt.\r\nSie sind nicht berechtigt "
     "mit dieser Console\r\nSitzungen einzurichten",
     nullptr, nullptr},
    {"coErrHauptVerbindung",
     "Verbindung zum QEPServer fehlgeschlagen!\r\n\r\nDie Verbindung zum zentralen Server \r\nkonnte nicht "
     "hergestellt werden!\r\n\r\nTechnische Information:\r\n[%s]",
     nullptr, nullptr},
    {"coErrHautpVerbindungTitel", "Fehler bei der Verbindungsherstellung!", nullptr, nullptr},
    {"coErrSitzCodeUnbekannt",
     "Unbekannter Sitzungscode.\r\n\r\nBitte prüfen Sie den Code, den Ihnen Ihr Betreuer nennt, und geben Sie ihn "
     "erneut ein.",
     nullptr, nullptr},
    {"coErrSitzCodeTitel", "Sitzungscode", nullptr, nullptr},
    {"coErrZugKennTitel", "Zugangskennung", nullptr, nullptr},
    {"coErrZugKennUnbekannt",
     "Unbekannte Zugangskennung.\r\n\r\nBitte prüfen Sie die Zugangskennung der Webkonferenz und geben Sie sie "
     "erneut ein.",
     nullptr, nullptr},
    {"coErrKonfBelegt",
     "Alle Plätze dieser Webkonferenz sind belegt.\r\n\r\nBitte wenden Sie sich an den Moderator.", nullptr,
     nullptr},
    {"coErrSchirmAnzeigen", "Fehler beim Anzeigen des Partnerschirms.", nullptr, nullptr},
    {"coErrSchirmSpeichern", "Der Schirm konnte nicht gespeichert werden!", nullptr, nullptr},
    {"coFernstNochGesperrt", "Der Partner hat die Fernsteuerung\r\nnoch nicht freigegeben.", nullptr, nullptr},
    {"coFernstFreigegeben", "Der Partner hat die Fernsteuerung\r\nfreigegeben.", nullptr, nullptr},
    {"coFernstGesperrt", "Die Fernsteuerung ist beim Partner\r\ngerade gesperrt.", nullptr, nullptr},
    {"coPartnerSitzung", "Sitzung beitreten", nullptr, nullptr},
    {"coPartnerSitzBeschr", "Ihr Betreuer nennt Ihnen den Sitzungscode, mit dem Sie seiner Sitzung beitreten.",
     nullptr, nullptr},
    {"coPartnerBeitreten", "beitreten", nullptr, nullptr},
    {"coPartnerHatBeendet", "Ihr Partner hat die Sitzung beendet.\r\n\r\nSie können eine neue Sitzung starten.",
     nullptr, nullptr},
    {"coVerbUnterbrTitel", "Verbindung unterbrochen", nullptr, nullptr},
    {"coVerbUnterbr",
     "Die Verbindung zum QEPServer ist unterbrochen.\r\n\r\nEs wird weiter versucht. Die Sitzung geht weiter, "
     "sobald der QEPServer wieder erreichbar ist.",
     nullptr, nullptr},
    {"coPartnerUnterbr",
     "Die Verbindung Ihres Partners zum QEPServer ist unterbrochen.\r\n\r\nDie Sitzung geht weiter, sobald Ihr "
     "Partner wieder erreichbar ist.",
     nullptr, nullptr},
    {"coStatVerbUnterbr", "Verbindung unterbrochen - neuer Versuch läuft...", nullptr, nullptr},
    {"coStatPartnerUnterbr", "Warte auf den Partner...", nullptr, nullptr},
    {"coSitzVerloren", "Die Sitzung wurde beendet: Nach der Unterbrechung kennt der QEPServer sie nicht mehr.",
     nullptr, nullptr},
    {"coPartnerVerloren", "Die Sitzung wurde beendet: Ihr Partner war zu lange nicht erreichbar.", nullptr,
     nullptr},
    {"coNeueSitzung", "Sie können eine neue Sitzung starten.", nullptr, nullptr},
    {"coNeuerSitzCode", "Mit einem neuen Sitzungscode Ihres Betreuers können Sie wieder beitreten.", nullptr,
     nullptr},
    {"coNetzAbgelehnt", "Unter dieser Adresse und diesem Port nimmt kein Server die Verbindung an.", nullptr,
     nullptr},
    {"coNetzUnbekannt", "Die Serveradresse ist nicht bekannt.", nullptr, nullptr},
    {"coNetzZeit", "Der Server hat nicht rechtzeitig geantwortet.", nullptr, nullptr},
    {"coNetzAdresse", "Die Serveradresse ist ungültig.", nullptr, nullptr},
    {"coNetzAntwort", "Der Server hat die Anfrage abgewiesen.", nullptr, nullptr},
    {"coNetzAllg", "Netzwerkfehler.", nullptr, nullptr},
    {"coProxyNichtErreichbar", "Der Proxyserver nimmt unter dieser Adresse und diesem Port keine Verbindung an.", nullptr, nullptr},
    {"coProxyUnbekannt", "Die Adresse des Proxyservers ist nicht bekannt.", nullptr, nullptr},
    {"coProxyAbgelehnt", "Der Proxyserver %s hat die Anmeldung abgelehnt.\r\n\r\nBitte prüfen Sie Benutzername und Passwort in den Verbindungseinstellungen.", nullptr, nullptr},
    {"coProxyAbgelehntWiederholt", "Der Proxyserver %s hat die Anmeldung auch nach %s Versuchen abgelehnt.\r\n\r\nBitte prüfen Sie Benutzername und Passwort in den Verbindungseinstellungen.", nullptr, nullptr},
    {"coProxyVariable", "Die Umgebungsvariable %s nennt keinen nutzbaren HTTP-Proxy und wird nicht beachtet.", nullptr, nullptr},
    {"coPacNichtLadbar", "Die Datei zur automatischen Proxykonfiguration konnte nicht geladen werden; die Verbindung wird ohne sie versucht.\r\nPAC-Datei: %s\r\n\r\nTechnische Information:\r\n[%s]", nullptr, nullptr},
    {"coPacFehler", "Das Skript zur automatischen Proxykonfiguration ist fehlerhaft und wird nicht verwendet; die Verbindung wird direkt versucht.\r\nPAC-Datei: %s\r\n\r\nTechnische Information:\r\n[%s]", nullptr, nullptr},
    {"coDatEmpfangen", "Die Dateien Ihres Partners sind angekommen.\r\n\r\nSie liegen im Ordner:\r\n%s", nullptr,
     nullptr},
    {"coDatOrdnerOeffnen", "Soll der Ordner jetzt geöffnet werden?", nullptr, nullptr},
    {"coPartnerSchirm", "Partnerschirm", nullptr, nullptr},
    {"coSitzungNr", "Sitzung Nr.", nullptr, nullptr},
    {"coErrKeineDatUberVorg", "Es wurden keine Dateien zum Übertragen vorgemerkt.", nullptr, nullptr},
    {"coErrDatUbertrFehler",
     "Die Datenübetragung konnte nicht gestartet werden.\r\n\r\nTechnische Information:\r\n[%s]", nullptr,
     nullptr},
    {"coTotelHinweis", "Hinweis", nullptr, nullptr},
    {"coOnlineWarte", "Sitzung bereit - Warte auf Beitritt eines Partners", nullptr, nullptr},
    {"coOffLineError", "offline...   Netzwerkfehler", nullptr, nullptr},
    {"coHinwFernstPraesAktiv",
     "Fernsteuerung für Partner aktiv! Hier klicken um in den Präsentationsmodus zu wechseln.", nullptr, nullptr},
    {"coHinwPraesAktivFernst", "Präsentationsmodus aktiv! Hier klicken um die Fernsteuerung freizugeben", nullptr,
     nullptr},
    {"coPraesentation", "Präsentation", nullptr, nullptr},
    {"coOperation", "Operation", nullptr, nullptr},
    {"cobtQepRecHintAktiv", "Aufzeichnung läuft...", nullptr, nullptr},
    {"cobtQepRecHintEinschalten", "Aufzeichnung einschalten", nullptr, nullptr},
    {"coLokPinAufgehoben", "Der lokal gespeicherte PIN wurde verworfen.", nullptr, nullptr},
    {"colbStatusCaptionRueck", "PIN wird zurückgesetzt...", nullptr, nullptr},
    {"colbStatusCaptionSetz", "PIN wurde aktiviert...", nullptr, nullptr},
    {"colbStatusLesePin", "lese PIN von QEPServer...", nullptr, nullptr},
    {"colbStatusEmpfPin", "PIN empfangen...", nullptr, nullptr},
    {"colbStatusKeinPin", "bisher kein PIN registriert...", nullptr, nullptr},
    {"coLbAuthAuth", "Authentifiziert", nullptr, nullptr},
    {"cobtRegistrierenReset", "zurücksetzen...", nullptr, nullptr},
    {"coAppTit100", "Teilnehmer Konferenz", nullptr, nullptr},
    {"QEPCon100", "Supportsitzung", nullptr, nullptr},
    {"QEPCon101", "Präsentationssitzung", nullptr, nullptr},
    {"QEPCon102", "Remote Administration", nullptr, nullptr},
    {"QEPCon103", "Interaktive Webkonferenz", nullptr, nullptr},
    {"QEPCon104",
     "Schalten Sie sich auf die Oberfläche eines Partners auf und unterstützen Sie ihn bei einem Problem.",
     nullptr, nullptr},
    {"QEPCon105", "Laden Sie einen Partner auf Ihren Desktop ein oder bearbeiten Sie gemeinsam Dokumente.",
     nullptr, nullptr},
    {"QEPCon106", "Fernwartung eines Servers oder Arbeitsstation über das QEPRemoteAccess System.", nullptr,
     nullptr},
    {"QEPCon107", "Zeigen Sie mehreren Teilnehmern mit zuschaltbarer Interaktion Ihren Desktop.", nullptr,
     nullptr},
    {"ConMess100",
     "Die ZIZUrozuvu konnte die Operatorenliste nicht laden.\r\n\r\nBitte wechseln Sie die Verbindungsadresse.",
     nullptr, nullptr},
    {"ConMess101", "Keine Verbindung zum QEPServer", nullptr, nullptr},
    {"ConStat100", "Suche QEPServer...", nullptr, nullptr},
    {"ConStat101", "Hier klicken um Suchvorgang abzubrechen...", nullptr, nullptr},
    {"ConStat102", "wird abgebrochen...", nullptr, nullptr},
    {"ConStat103", "Suche über QEP Protokoll...", nullptr, nullptr},
    {"ConStat104", "Lade Operatorenliste...", nullptr, nullptr},
    {"ConStat105", "Keine Verbindung zum QEPServer", nullptr, nullptr},
    {"ConStat106", "Sitzung am QEPServer eingerichtet", nullptr, nullptr},
    {"ConStat107", "Lade Bestandsdatenbank...", nullptr, nullptr},
    {"ConStat108", "Warte auf Teilnehmer Nr.", nullptr, nullptr},
    {"ConStat109", "initiere Verbindung zu Host...", nullptr, nullptr},
    {"BtnStart100", "Sitzung einrichten...", nullptr, nullptr},
    {"BtnStart101", "Sitzung bereit", nullptr, nullptr},
    {"UebersReAc100", "Lade Bestandsdatenbank...", nullptr, nullptr},
    {"UebersReAc101", "Keine Netzwerksegmente gefunden", nullptr, nullptr},
    {"UebersReAc102", "Bitte wählen Sie zuerst einen Remote Access Host aus.", nullptr, nullptr},
    {"UebersReAc103", "Hinweis", nullptr, nullptr},
    {"RemAccStat100", "Bereit", nullptr, nullptr},
    {"RemAccStat101", "Nicht verbunden", nullptr, nullptr},
    {"RemAccStat102", "Letzte Kommunikation", nullptr, nullptr},
    {"RemAccStat103", "Sitzung im Gange", nullptr, nullptr},
    {"RemAccStat104", "Operator aufgeschaltet seit", nullptr, nullptr},
    {"FmQEPSrvWaelUeb", "Verbindungsadresse wählen", nullptr, nullptr},
    {"SitzKomm100", "Übertrage Daten zum QEPServer...", nullptr, nullptr},
    {"SitzKomm101", "Daten wurden gespeichert", nullptr, nullptr},
    {"SitzKomm102", "Ihre Daten konnten nicht zum Server übertragen werden", nullptr, nullptr},
    {"SitzKomm103", "Ihr QEPServer System ist für diese Funktion nicht eingerichtet", nullptr, nullptr},
    {"SitzKomm104", "Sie haben keine Berechtigung diesen Service zu nutzen", nullptr, nullptr},
    {"SitzKomm105", "lade...", nullptr, nullptr},
    {"SitzKomm106", "Problem beim Laden der Sitzungsdaten", nullptr, nullptr},
    {"SchnellZug100", "Schnellzugriff aufheben", nullptr, nullptr},
    {"SchnellZug101", "Schnellzugriff einrichten", nullptr, nullptr},
    {"SchnellZug102", "Schnellzugriff eingerichtet", nullptr, nullptr},
};
// English console captions. Their %s counts match the German rows of the same keys: two in
// coProxyAbgelehntWiederholt, coPacNichtLadbar and coPacFehler, and one in coDatEmpfangen and
// coErrDatUbertrFehler. Line breaks are "\r\n" pairs as in German, so DisplayText yields the same
// paragraph layout in both languages.
constexpr TextRow kConsoleMessagesEnglish[] = {
    {"coWarnungMehrBenutzer",
     "Warning!\r\n\r\nTo initiate a multiuser presentation session, please activate then\r\ncorresponding mode in "
     "the context menu.\r\nYou will find further information in the manual.\r\n\r\nThe ZIZUrozuvu will be closed.",
     nullptr, nullptr},
    {"coVerbinde", "Establishing connection to the QEPServer", nullptr, nullptr},
    {"coErrNetzwerkProblem", "Due to a network problem, no connection could be initiated to the QEPServer!",
     nullptr, nullptr},
    {"coErrVersionsproblem", "Version mismatch", nullptr, nullptr},
    {"coErrPinUnguletig",
     "Your PIN wasn't accepted or you haven't set a PIN yet.\r\nYou have no rights\r\nto initiate sessions",
     nullptr, nullptr},
    {"coErrHauptVerbindung",
     "Connection to QEPServer has failed!\r\n\r\nA connection to the server \r\ncould not be "
     "established!\r\n\r\nTechnical information:\r\n[%s]",
     nullptr, nullptr},
    {"coErrHautpVerbindungTitel", "Connection error!", nullptr, nullptr},
    {"coErrSitzCodeUnbekannt",
     "Unknown session code.\r\n\r\nPlease check the code your operator gives you and enter it again.", nullptr,
     nullptr},
    {"coErrSitzCodeTitel", "Session code", nullptr, nullptr},
    {"coErrZugKennTitel", "Access code", nullptr, nullptr},
    {"coErrZugKennUnbekannt",
     "Unknown access code.\r\n\r\nPlease check the web conference's access code and enter it again.", nullptr,
     nullptr},
    {"coErrKonfBelegt", "All places of this web conference are taken.\r\n\r\nPlease ask the moderator.",
     nullptr, nullptr},
    {"coErrSchirmAnzeigen", "The partner's screen could not be shown.", nullptr, nullptr},
    {"coErrSchirmSpeichern", "The screen could not be saved!", nullptr, nullptr},
    {"coFernstNochGesperrt", "Your partner has not enabled\r\nremote control yet.", nullptr, nullptr},
    {"coFernstFreigegeben", "Your partner has enabled\r\nremote control.", nullptr, nullptr},
    {"coFernstGesperrt", "Remote control is blocked\r\nby your partner at the moment.", nullptr, nullptr},
    {"coPartnerSitzung", "Join a session", nullptr, nullptr},
    {"coPartnerSitzBeschr", "Your operator gives you the session code with which you join the session.", nullptr,
     nullptr},
    {"coPartnerBeitreten", "join", nullptr, nullptr},
    {"coPartnerHatBeendet", "Your partner has ended the session.\r\n\r\nYou can start a new session.", nullptr,
     nullptr},
    {"coVerbUnterbrTitel", "Connection interrupted", nullptr, nullptr},
    {"coVerbUnterbr",
     "The connection to the QEPServer is interrupted.\r\n\r\nThe console keeps trying. The session goes on as "
     "soon as the QEPServer can be reached again.",
     nullptr, nullptr},
    {"coPartnerUnterbr",
     "Your partner's connection to the QEPServer is interrupted.\r\n\r\nThe session goes on as soon as your "
     "partner can be reached again.",
     nullptr, nullptr},
    {"coStatVerbUnterbr", "Connection interrupted - trying again...", nullptr, nullptr},
    {"coStatPartnerUnterbr", "Waiting for the partner...", nullptr, nullptr},
    {"coSitzVerloren", "The session has ended: after the interruption the QEPServer no longer knows it.", nullptr,
     nullptr},
    {"coPartnerVerloren", "The session has ended: your partner could not be reached for too long.", nullptr,
     nullptr},
    {"coNeueSitzung", "You can start a new session.", nullptr, nullptr},
    {"coNeuerSitzCode", "With a new session code from your operator you can join again.", nullptr, nullptr},
    {"coNetzAbgelehnt", "No server accepts the connection at this address and port.", nullptr, nullptr},
    {"coNetzUnbekannt", "The server address is not known.", nullptr, nullptr},
    {"coNetzZeit", "The server did not answer in time.", nullptr, nullptr},
    {"coNetzAdresse", "The server address is not valid.", nullptr, nullptr},
    {"coNetzAntwort", "The server refused the request.", nullptr, nullptr},
    {"coNetzAllg", "Network error.", nullptr, nullptr},
    {"coProxyNichtErreichbar", "The proxy server does not accept connections at this address and port.", nullptr, nullptr},
    {"coProxyUnbekannt", "The proxy server's address is not known.", nullptr, nullptr},
    {"coProxyAbgelehnt", "The proxy server %s refused the logon.\r\n\r\nPlease check the user name and password in the connection settings.", nullptr, nullptr},
    {"coProxyAbgelehntWiederholt", "The proxy server %s still refused the logon after %s attempts.\r\n\r\nPlease check the user name and password in the connection settings.", nullptr, nullptr},
    {"coProxyVariable", "The environment variable %s names no usable HTTP proxy and is ignored.", nullptr, nullptr},
    {"coPacNichtLadbar", "The automatic proxy configuration file could not be loaded; the connection is tried without it.\r\nPAC file: %s\r\n\r\nTechnical information:\r\n[%s]", nullptr, nullptr},
    {"coPacFehler", "The automatic proxy configuration script is faulty and is not used; the connection is tried directly.\r\nPAC file: %s\r\n\r\nTechnical information:\r\n[%s]", nullptr, nullptr},
    {"coDatEmpfangen", "Your partner's files have arrived.\r\n\r\nThey are in the folder:\r\n%s", nullptr,
     nullptr},
    {"coDatOrdnerOeffnen", "Shall the folder be opened now?", nullptr, nullptr},
    {"coPartnerSchirm", "Partner screen", nullptr, nullptr},
    {"coSitzungNr", "Session No.", nullptr, nullptr},
    {"coErrKeineDatUberVorg", "No files have been marked for transfer.", nullptr, nullptr},
    {"coErrDatUbertrFehler", "File transfer could not be started.\r\n\r\nTechnical information:\r\n[%s]", nullptr,
     nullptr},
    {"coTotelHinweis", "Information", nullptr, nullptr},
    {"coOnlineWarte", "Session prepared - Waiting for partner", nullptr, nullptr},
    {"coOffLineError", "offline...   network error", nullptr, nullptr},
    {"coHinwFernstPraesAktiv",
     "Remote control for your partner activated. Click here to change to presentation mode", nullptr, nullptr},
    {"coHinwPraesAktivFernst", "Presentation mode activated! Click here to enable remote control", nullptr,
     nullptr},
    {"coPraesentation", "Presentation", nullptr, nullptr},
    {"coOperation", "Operation", nullptr, nullptr},
    {"cobtQepRecHintAktiv", "Recording active...", nullptr, nullptr},
    {"cobtQepRecHintEinschalten", "Activate recording...", nullptr, nullptr},
    {"coLokPinAufgehoben", "Locally saved PIN has been discarded.", nullptr, nullptr},
    {"colbStatusCaptionRueck", "Resetting PIN...", nullptr, nullptr},
    {"colbStatusCaptionSetz", "PIN was activated.", nullptr, nullptr},
    {"colbStatusLesePin", "receiving PIN from QEPServer...", nullptr, nullptr},
    {"colbStatusEmpfPin", "PIN received...", nullptr, nullptr},
    {"colbStatusKeinPin", "No PIN registered yet...", nullptr, nullptr},
    {"coLbAuthAuth", "Authenticated", nullptr, nullptr},
    {"cobtRegistrierenReset", "Reset...", nullptr, nullptr},
    {"coAppTit100", "Participant conference", nullptr, nullptr},
    {"QEPCon100", "Support session", nullptr, nullptr},
    {"QEPCon101", "Presentation session", nullptr, nullptr},
    {"QEPCon102", "Remote administration", nullptr, nullptr},
    {"QEPCon103", "Interactive webconference", nullptr, nullptr},
    {"QEPCon104", "Connect to a partner's desktop and provide support.", nullptr, nullptr},
    {"QEPCon105", "Invite a partner to your desktop or edit documents together.", nullptr, nullptr},
    {"QEPCon106", "Control a server or work station remotely using the QEPRemoteAccess system.", nullptr, nullptr},
    {"QEPCon107", "Show your desktop to several participants, optionally activating interactive mode.", nullptr,
     nullptr},
    {"ConMess100", "The ZIZUrozuvu could not load the operators.\r\n\r\nPlease toggle the connection address.",
     nullptr, nullptr},
    {"ConMess101", "Connection to QEPServer failed.", nullptr, nullptr},
    {"ConStat100", "Scanning QEPServer...", nullptr, nullptr},
    {"ConStat101", "Click here to cancel scanning...", nullptr, nullptr},
    {"ConStat102", "Scanning cancelled", nullptr, nullptr},
    {"ConStat103", "Scanning via QEP protocol...", nullptr, nullptr},
    {"ConStat104", "loading operators...", nullptr, nullptr},
    {"ConStat105", "Connect to QEPServer failed", nullptr, nullptr},
    {"ConStat106", "Session initiated on QEPServer", nullptr, nullptr},
    {"ConStat107", "Loading Remote Access Database...", nullptr, nullptr},
    {"ConStat108", "Waiting for participant no.", nullptr, nullptr},
    {"ConStat109", "Initiaiting connection to host...", nullptr, nullptr},
    {"BtnStart100", "Initiating session...", nullptr, nullptr},
    {"BtnStart101", "Session ready", nullptr, nullptr},
    {"UebersReAc100", "Loading inventory database...", nullptr, nullptr},
    {"UebersReAc101", "No network segments found", nullptr, nullptr},
    {"UebersReAc102", "Please select a remote access host first.", nullptr, nullptr},
    {"UebersReAc103", "Advice", nullptr, nullptr},
    {"RemAccStat100", "Online", nullptr, nullptr},
    {"RemAccStat101", "Offline", nullptr, nullptr},
    {"RemAccStat102", "Last communication", nullptr, nullptr},
    {"RemAccStat103", "Session is active", nullptr, nullptr},
    {"RemAccStat104", "Operator connected since", nullptr, nullptr},
    {"FmQEPSrvWaelUeb", "Select connection adress", nullptr, nullptr},
    {"SitzKomm100", "Transferring files to QEPServer...", nullptr, nullptr},
    {"SitzKomm101", "Data has been saved", nullptr, nullptr},
    {"SitzKomm102", "Data could not be transmitted to Server", nullptr, nullptr},
    {"SitzKomm103", "Your QEPServer System is not configured for that feature", nullptr, nullptr},
    {"SitzKomm104", "You have no access to that service", nullptr, nullptr},
    {"SitzKomm105", "loading...", nullptr, nullptr},
    {"SitzKomm106", "Problem loading session data", nullptr, nullptr},
    {"SchnellZug100", "Disable Fast connect", nullptr, nullptr},
    {"SchnellZug101", "Enable Fast connect", nullptr, nullptr},
    {"SchnellZug102", "Fast connect enabled", nullptr, nullptr},
};

// btOkProxyEinst matches no component of the dialog; its button keeps the caption "Ok".
constexpr TextRow kGlobalFmProxyEinstGerman[] = {
    {"divUeberschr", "Verbindungseinstellungen", nullptr, nullptr},
    {"lbAuthentUs", "Authentifizierung", nullptr, nullptr},
    {"lbProxyServer", "Proxy Server", nullptr, nullptr},
    {"lbPort", "Port HTTP", nullptr, nullptr},
    {"lbUser", "Benutzername", nullptr, nullptr},
    {"lbPassw", "Passwort", nullptr, nullptr},
    {"lbProxyErzw", "Verbindung nur über QEP Protokoll", nullptr, nullptr},
    {"lbVerbAdrManWaehl", "Verbindungsadresse immer manuell", nullptr, nullptr},
    {"cbProxyErzw", nullptr, nullptr,
     "Die automatische Erkennung der Internetanbindung\n\rwird umgangen und die QEP Module "
     "kommunizieren\n\rausschließlich über das QEP Protokoll echter HTTP Verkehr"},
    {"cbVerbAdrManWaehl", nullptr, nullptr,
     "Ermöglicht das manuelle Wählen der Verbindungsadresse\n\rdes QEPServers beim Start der "
     "ZIZUrozuvu\n\rbezogen auf diesen Arbeitsplatz"},
    {"btOkProxyEinst", "Ok...", nullptr, nullptr},
};
// English proxy dialog rows for the same components as the German table. The German hints of
// cbProxyErzw and cbVerbAdrManWaehl break lines with "\n\r", which SplitTextLines and DisplayText
// treat as one break like "\r\n". Their English hints contain no break, so they form a single
// line.
constexpr TextRow kGlobalFmProxyEinstEnglish[] = {
    {"divUeberschr", "Connection settings", nullptr, nullptr},
    {"lbAuthentUs", "Authentication", nullptr, nullptr},
    {"lbProxyServer", "Proxy server", nullptr, nullptr},
    {"lbPort", "Port HTTP", nullptr, nullptr},
    {"lbUser", "User name", nullptr, nullptr},
    {"lbPassw", "Password", nullptr, nullptr},
    {"lbProxyErzw", "Connect only with QEP protocol", nullptr, nullptr},
    {"lbVerbAdrManWaehl", "Always select connection address", nullptr, nullptr},
    {"cbProxyErzw", nullptr, nullptr,
     "Automatic recognition of internet connection will be overriden and the QEP-modules will always communicate "
     "using the QEP protocol (only HTTP traffic)"},
    {"cbVerbAdrManWaehl", nullptr, nullptr,
     "Enables manual selection of the QEP-Server's address on the current work station"},
    {"btOkProxyEinst", "Ok...", nullptr, nullptr},
};

// A one-row form: the store holds a text only for the heading label of this window.
constexpr TextRow kGlobalFmDatTransVisGerman[] = {
    {"lbDatTransVisUeberschr", "Dateiübertragung", nullptr, nullptr},
};
// English counterpart; the shared component name gives that one component a "DE" and an "EN"
// element.
constexpr TextRow kGlobalFmDatTransVisEnglish[] = {
    {"lbDatTransVisUeberschr", "File Transfer", nullptr, nullptr},
};

// Playback window heading. Its rows use divUeberschr, a name several forms share; each form has
// its own components, so these headings never replace one another.
constexpr TextRow kGlobalFmAufzQepRecWiedergGerman[] = {
    {"divUeberschr", "Aufgezeichnete Sitzung wiedergeben", nullptr, nullptr},
};
// The playback window's heading had only a German text; the English one is ours.
constexpr TextRow kGlobalFmAufzQepRecWiedergEnglish[] = {
    {"divUeberschr", "Replay recorded session", nullptr, nullptr},
};

// The main window's controls, then its context menu (meitOesterreich keeps its own caption).
constexpr TextRow kConsoleFmMainGerman[] = {
    {"rbtClose", nullptr, nullptr, "Beenden"},
    {"btAblegen", nullptr, nullptr, "Ablegen"},
    {"btKontMenu", nullptr, nullptr, "Zusätzliche Funktionen"},
    {"ImgDatueb", nullptr, nullptr, "Ausgewählte Dateien zum Partner senden"},
    {"ImgFenstMod", nullptr, nullptr, "Fenstermodus wechseln"},
    {"btSkalieren", nullptr, nullptr, "Umschalten zwischen Skalieren und Anpassen oder Autoscroll"},
    {"btWechsOnlKomp", nullptr, nullptr, "Blickrichtung wechseln"},
    {"btZusFunktKomp", nullptr, nullptr, "Zusätzliche Funktionen"},
    {"btQepRec", nullptr, nullptr, "Sitzung aufzeichnen"},
    {"ImgSchlKmp", nullptr, nullptr, "Sitzung beenden"},
    {"ImgSchirmSenden", nullptr, nullptr, "Schirm zum Partner senden"},
    {"ImgAnzSchirmAufb", nullptr, nullptr, "Fortschritts des Schirmaufbaus beim Partner"},
    {"btFernstKontr", nullptr, nullptr, "Partner Fernsteuerung erlauben und entziehen"},
    {"rbpanAktSitzPartn", nullptr, nullptr, "Teilnehmer einer Webkonferenz"},
    {"btDatVonRemHostTrans", nullptr, nullptr, "Ausgewählte Dateien vom Remote Access Host übertragen"},
    {"btIpPortSrv", "Umschalten", nullptr, "Umschalten zwischen verfügbaren QEPServern"},
    {"btBetreuer", "Operatoren", nullptr, "Operator auswählen"},
    {"rbtnStart", "starten: %s", nullptr, "Sitzungsraum einrichten %s über %s QEPSpeed über Port %s"},
    {"lbVerbZuSrv", "Verbindung zu QEPServer", nullptr, nullptr},
    {"lbGewOper", "Gewählter Operator", nullptr, nullptr},
    {"meitReAcSchnellZug", "QEP Remote Access Schnellzugriff ", nullptr, nullptr},
    {"meitInternational", "Sprache", nullptr, nullptr},
    {"meitLangDeutsch", "Deutsch", nullptr, nullptr},
    {"meitLangEngl", "English", nullptr, nullptr},
    {"meitLangUSA", "United States", nullptr, nullptr},
    {"meitProxyEinst", "Verbindungseinstellungen", nullptr, nullptr},
    {"meitPreasOpt", "Präsentationsoptionen", nullptr, nullptr},
    {"meitsubFarbtiefe", "Farbtiefe", nullptr, nullptr},
    {"meit256", "256 Farben (Standard)", nullptr, nullptr},
    {"meitTrueColor", "True Color (Hohes Datenvolumen)", nullptr, nullptr},
    {"meitOptPraesGerBandBr", "Optimierung Präsentation für geringe Bandbreite", nullptr, nullptr},
    {"meitSteurgWebkonf", "Steuerung Webkonferenz", nullptr, nullptr},
    {"meitNeuenTeilnWebKonfEinladen", "Neuen Teilnehmer einladen...", nullptr, nullptr},
    {"meitDatTransAnAlleTeiln", "Dateiauswahl an Alle Teilnehmer senden...", nullptr, nullptr},
    {"meitWebKonAlleInteraktiv", "Alle Teilnehmer Webkonferenz interaktiv schalten...", nullptr, nullptr},
    {"meitWebKonfAlleBeenden", "int Webkonferenz für alle Teilnehmer schließen", nullptr, nullptr},
    {"meitAktSitzProt", "Aktives Sitzungsprotokoll", nullptr, nullptr},
    {"meitOperatSicherh", "Operatorensicherheit", nullptr, nullptr},
    {"meItBetrPin", "PIN Code für Operator", nullptr, nullptr},
    {"meitLokPinAufheben", "Lokal gespeicherten PIN aufheben", nullptr, nullptr},
    {"meitAufzeichnungen", "Aufzeichnungen", nullptr, nullptr},
    {"meitAufzWiederg", "Aufzeichnung wiedergeben", nullptr, nullptr},
    {"meitAufzMitAudio", "Sitzung aufzeichnen mit Ton", nullptr, nullptr},
    {"meitAufzTonEin", "Aktiv", nullptr, nullptr},
    {"meitAufzTonAus", "Inaktiv", nullptr, nullptr},
    {"meitWebKonEinr", "Webkonferenz...", nullptr, nullptr},
};
// Same component names as the German rows, so each gets an "EN" element next to its "DE" one. Rows
// with a null caption set only the hint. rbtnStart carries one %s in its caption and three in its
// hint in both languages. meitLangDeutsch, meitLangEngl and meitLangUSA have the same caption in
// both languages, so each language item shows one name whichever language is current.
constexpr TextRow kConsoleFmMainEnglish[] = {
    {"rbtClose", nullptr, nullptr, "Close"},
    {"btAblegen", nullptr, nullptr, "Minimize"},
    {"btKontMenu", nullptr, nullptr, "Additional controls"},
    {"ImgDatueb", nullptr, nullptr, "Transmit selected files to partner"},
    {"ImgFenstMod", nullptr, nullptr, "Change window mode"},
    {"btSkalieren", nullptr, nullptr, "Toogle Scale - adapt - autoscroll"},
    {"btWechsOnlKomp", nullptr, nullptr, "Switch viewing direction"},
    {"btZusFunktKomp", nullptr, nullptr, "Additional features"},
    {"btQepRec", nullptr, nullptr, "Record session"},
    {"ImgSchlKmp", nullptr, nullptr, "Close session"},
    {"ImgSchirmSenden", nullptr, nullptr, "Send screen to partner"},
    {"ImgAnzSchirmAufb", nullptr, nullptr, "Progress of screen transfer to partner"},
    {"btFernstKontr", nullptr, nullptr, "Enbale and disable remote control"},
    {"rbpanAktSitzPartn", nullptr, nullptr, "Participants of web conference"},
    {"btDatVonRemHostTrans", nullptr, nullptr, "Transfer selected files from Remote Access Host"},
    {"btIpPortSrv", "Toggle", nullptr, "Toggle to alternate QEPServer"},
    {"btBetreuer", "Operators", nullptr, "Choose operator"},
    {"rbtnStart", "start: %s", nullptr, "connect to %s via %s QEPSpeed over Port %s"},
    {"lbVerbZuSrv", "Connection to QEPServer", nullptr, nullptr},
    {"lbGewOper", "Choosen operator", nullptr, nullptr},
    {"meitReAcSchnellZug", "QEP Remote Access Fast connect", nullptr, nullptr},
    {"meitInternational", "Language", nullptr, nullptr},
    {"meitLangDeutsch", "Deutsch", nullptr, nullptr},
    {"meitLangEngl", "English", nullptr, nullptr},
    {"meitLangUSA", "United States", nullptr, nullptr},
    {"meitProxyEinst", "Connection settings", nullptr, nullptr},
    {"meitPreasOpt", "Presentationoptions", nullptr, nullptr},
    {"meitsubFarbtiefe", "Colour depth", nullptr, nullptr},
    {"meit256", "256 colours (default)", nullptr, nullptr},
    {"meitTrueColor", "True Colour (High data volume)", nullptr, nullptr},
    {"meitOptPraesGerBandBr", "Optimize presentation for low bandwidth", nullptr, nullptr},
    {"meitSteurgWebkonf", "Control web conference", nullptr, nullptr},
    {"meitNeuenTeilnWebKonfEinladen", "Invite new participant...", nullptr, nullptr},
    {"meitDatTransAnAlleTeiln", "Transmit selected files to all participants...", nullptr, nullptr},
    {"meitWebKonAlleInteraktiv", "Set all participants of the web conference to interactive mode...", nullptr,
     nullptr},
    {"meitWebKonfAlleBeenden", "Close web conference for all participants", nullptr, nullptr},
    {"meitAktSitzProt", "Active session protocol", nullptr, nullptr},
    {"meitOperatSicherh", "Operator security", nullptr, nullptr},
    {"meItBetrPin", "Operator PIN", nullptr, nullptr},
    {"meitLokPinAufheben", "Discard locally saved PIN", nullptr, nullptr},
    {"meitAufzeichnungen", "Recordings", nullptr, nullptr},
    {"meitAufzWiederg", "Replay recording", nullptr, nullptr},
    {"meitAufzMitAudio", "Record session with sound", nullptr, nullptr},
    {"meitAufzTonEin", "Active", nullptr, nullptr},
    {"meitAufzTonAus", "Inactive", nullptr, nullptr},
    {"meitWebKonEinr", "Web conference", nullptr, nullptr},
};

// PIN dialog texts. lbUser and lbPassw reuse names from the proxy dialog but belong to this form,
// so "PIN neu" does not replace "Benutzername" there.
constexpr TextRow kConsoleFmConPinGerman[] = {
    {"divUeberschr", "PIN Code für Operator", nullptr, nullptr},
    {"lblOperator", "Operator", nullptr, nullptr},
    {"lbStatus", "Status", nullptr, nullptr},
    {"lbPinBisher", "PIN Bisher", nullptr, nullptr},
    {"lbauth", "Authentifizierung", nullptr, nullptr},
    {"lbUser", "PIN neu", nullptr, nullptr},
    {"lbPassw", "PIN wiederholen", nullptr, nullptr},
    {"btRegistrieren", "aktivieren...", nullptr, nullptr},
};
// lblOperator and lbStatus read the same in both languages but are still filed twice, once per
// code, so a lookup under either code finds an element without falling back.
constexpr TextRow kConsoleFmConPinEnglish[] = {
    {"divUeberschr", "PIN Code for operator", nullptr, nullptr},
    {"lblOperator", "Operator", nullptr, nullptr},
    {"lbStatus", "Status", nullptr, nullptr},
    {"lbPinBisher", "Old PIN", nullptr, nullptr},
    {"lbauth", "Authentification", nullptr, nullptr},
    {"lbUser", "New PIN", nullptr, nullptr},
    {"lbPassw", "Repeat PIN ", nullptr, nullptr},
    {"btRegistrieren", "Activate...", nullptr, nullptr},
};

// PIN prompt; lbauth is filed here and in FmConPin separately, as one component per form.
constexpr TextRow kConsoleFmPinAbfrGerman[] = {
    {"lbUeberschrPinAbfr", "Bitte geben Sie Ihren PIN ein", nullptr, nullptr},
    {"lbauth", "Authentifizierung", nullptr, nullptr},
    {"lbPinOps", "PIN auf dieser Arbeitsstation speichern", nullptr, nullptr},
};
// English prompt rows, one for each German row, under the same component names.
constexpr TextRow kConsoleFmPinAbfrEnglish[] = {
    {"lbUeberschrPinAbfr", "Please enter your PIN code", nullptr, nullptr},
    {"lbauth", "Authentification", nullptr, nullptr},
    {"lbPinOps", "Save PIN on this workstation", nullptr, nullptr},
};

// Remote access overview. lvReAcHost's items part has three lines separated by single CRs, which
// SplitTextLines returns as ["Hostname", "Status", "Informationen"]. lvNetzwSegm's
// "Netzwerksegmente\r" gives one line, since a break at the very end opens no new line. The two
// buttons carry both caption and hint.
constexpr TextRow kConsoleFmUbersRemAccGerman[] = {
    {"divUeberschr", "Übersicht des Remote Access System", nullptr, nullptr},
    {"lvReAcHost", nullptr, "Hostname\rStatus\rInformationen", nullptr},
    {"lvNetzwSegm", nullptr, "Netzwerksegmente\r", nullptr},
    {"btAktualisieren", "Aktualisieren", nullptr, "Bestandsdatenbank neu laden"},
    {"btVerbRemAcc", "Verbinden", nullptr, "Zum gewählten Remote Access Host verbinden"},
    {"meitLokLoginZuruecksetz", "Automatische Anmeldung aufheben", nullptr, nullptr},
};
// English items keep the same line counts: three for the host list and one for the segment list,
// whose text again ends in a break.
constexpr TextRow kConsoleFmUbersRemAccEnglish[] = {
    {"divUeberschr", "Overview of remote access system", nullptr, nullptr},
    {"lvReAcHost", nullptr, "Host name\rState\rInformation", nullptr},
    {"lvNetzwSegm", nullptr, "Network segments\r", nullptr},
    {"btAktualisieren", "refresh", nullptr, "Reload inventory database"},
    {"btVerbRemAcc", "connect", nullptr, "Connect to selected remote access host"},
    {"meitLokLoginZuruecksetz", "Disable autologin", nullptr, nullptr},
};

// Session protocol form; rbtClose sets only a hint, so the caption part of its element stays
// empty.
constexpr TextRow kConsoleFmSitzKommGerman[] = {
    {"divUeberschr", "Protokoll dieser Sitzung verfassen", nullptr, nullptr},
    {"lbPartner", "Partner", nullptr, nullptr},
    {"lbUebMemo", "Bemerkungen zu dieser Sitzung", nullptr, nullptr},
    {"btSpeichern", "Speichern", nullptr, "Speichern und Formular schließen"},
    {"rbtClose", nullptr, nullptr, "Schließen ohne zu speichern"},
};
// This form's rbtClose is a separate component from the main window's rbtClose of the same name,
// so each form keeps its own hint.
constexpr TextRow kConsoleFmSitzKommEnglish[] = {
    {"divUeberschr", "Write a protocol of the current session", nullptr, nullptr},
    {"lbPartner", "Partner", nullptr, nullptr},
    {"lbUebMemo", "Notes on the current session", nullptr, nullptr},
    {"btSpeichern", "Save", nullptr, "Save and close form"},
    {"rbtClose", nullptr, nullptr, "Close without saving"},
};

// Web conference setup; btKonfEinr has caption and hint, and rbtClose only a hint.
constexpr TextRow kConsoleFmEinrWebKonfGerman[] = {
    {"divUeberschr", "QEPRooms Einrichten der Webkonferenz", nullptr, nullptr},
    {"lbModerator", "Moderator", nullptr, nullptr},
    {"lbBezKonf", "Bezeichnung", nullptr, nullptr},
    {"lbAnzTeiln", "Anz. Teilnehmer", nullptr, nullptr},
    {"lbZugangsKenn", "Zugangskennung", nullptr, nullptr},
    {"btKonfEinr", "Einrichten", nullptr, "Webkonferenz einrichten und Teilnehmer vorbereiten"},
    {"rbtClose", nullptr, nullptr, "Schließen und Einrichtung abbrechen"},
};
// English setup rows, matching the German components one to one.
constexpr TextRow kConsoleFmEinrWebKonfEnglish[] = {
    {"divUeberschr", "QEPRooms Setup of web conference", nullptr, nullptr},
    {"lbModerator", "Moderator", nullptr, nullptr},
    {"lbBezKonf", "Description", nullptr, nullptr},
    {"lbAnzTeiln", "No. of participants", nullptr, nullptr},
    {"lbZugangsKenn", "Access code", nullptr, nullptr},
    {"btKonfEinr", "Setup", nullptr, "Setup web conference and prepare participants"},
    {"rbtClose", nullptr, nullptr, "Close and cancel initialization"},
};

// Remote access login; lbErklAutoLoginReAc breaks its caption with "\n\r", which DisplayText turns
// into a single LF.
constexpr TextRow kConsoleFmLoginRemAccGerman[] = {
    {"lbAutoLogin", "Automatische Anmeldung...", nullptr, nullptr},
    {"divUeberschr", "Anmeldung QEP Remote Access", nullptr, nullptr},
    {"lbErklAutoLoginReAc", "Diesen Host für diesen Benutzer\n\rautomatisch anmelden.", nullptr, nullptr},
};
// The English caption of lbErklAutoLoginReAc keeps the same "\n\r" break, so it also shows as two
// lines.
constexpr TextRow kConsoleFmLoginRemAccEnglish[] = {
    {"lbAutoLogin", "Autologin in progress...", nullptr, nullptr},
    {"divUeberschr", "Login QEP Remote Access Host", nullptr, nullptr},
    {"lbErklAutoLoginReAc", "Log on this host automatically\n\rfor this user.", nullptr, nullptr},
};
}  // namespace

// Files the shared texts: first the message table into the form with the empty name, then three
// windows. On a fresh store this creates the forms in that order, so FormNames starts with the
// empty name. Each call leaves "EN" current.
void BuildGlobalTexts(TLanguage& store) {
  // The empty form name is the one LookupText reads; under any other name these captions would not
  // be reachable through it.
  FileTexts(store, "", kGlobalMessagesGerman, kGlobalMessagesEnglish);
  // Window forms are matched by exact string comparison in FormEntry, FindForm and FindText, so
  // this name must equal, case included, the one the window asks for.
  FileTexts(store, "FmProxyEinst", kGlobalFmProxyEinstGerman, kGlobalFmProxyEinstEnglish);
  FileTexts(store, "FmDatTransVis", kGlobalFmDatTransVisGerman, kGlobalFmDatTransVisEnglish);
  FileTexts(store, "FmAufzQepRecWiederg", kGlobalFmAufzQepRecWiedergGerman, kGlobalFmAufzQepRecWiedergEnglish);
}

// Files the console's messages and its seven windows. When run after BuildGlobalTexts, as
// FillLanguageStore does, its messages join the existing empty-name form, and its window forms are
// appended after the global ones.
void BuildConsoleTexts(TLanguage& store) {
  // FormEntry finds the empty-name form that BuildGlobalTexts created rather than making a second
  // one; a second form would be skipped by LookupText, which reads only the first.
  FileTexts(store, "", kConsoleMessagesGerman, kConsoleMessagesEnglish);
  // The main window's controls and its context menu items are all components of this one form.
  FileTexts(store, "FmMain", kConsoleFmMainGerman, kConsoleFmMainEnglish);
  FileTexts(store, "FmConPin", kConsoleFmConPinGerman, kConsoleFmConPinEnglish);
  FileTexts(store, "FmPinAbfr", kConsoleFmPinAbfrGerman, kConsoleFmPinAbfrEnglish);
  FileTexts(store, "FmUbersRemAcc", kConsoleFmUbersRemAccGerman, kConsoleFmUbersRemAccEnglish);
  FileTexts(store, "FmSitzKomm", kConsoleFmSitzKommGerman, kConsoleFmSitzKommEnglish);
  FileTexts(store, "FmEinrWebKonf", kConsoleFmEinrWebKonfGerman, kConsoleFmEinrWebKonfEnglish);
  FileTexts(store, "FmLoginRemAcc", kConsoleFmLoginRemAccGerman, kConsoleFmLoginRemAccEnglish);
}

}  // namespace qep
