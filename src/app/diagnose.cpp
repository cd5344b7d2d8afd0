#include "app/diagnose.h"

#include <mutex>

#include "config/language.h"
#include "config/locale_language.h"
#include "config/registry_settings.h"
#include "protocol/commands.h"
#include "protocol/relay_url.h"
#include "support/user_report.h"
#include "transport/direct_listener.h"
#include "transport/http_komm.h"
#include "transport/system_proxy.h"
#include "transport/tcp_client.h"

namespace qep {

namespace {

constexpr int kFastPortProbeMs = 2000;

std::string OneLine(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    out.push_back(c == '\n' ? ' ' : c);
  }
  return out;
}

std::string StoredProxyLine() {
  const std::string active = ReadRegText(kProxyAktivValue, kProxyKey);
  if (active == "-1") return "stored proxy: none (direct)";
  if (active != "0") return "stored proxy: nothing stored";
  std::string line =
      "stored proxy: " + ReadRegText(kProxyServerValue, kProxyKey) + ":" + ReadRegText(kProxyPortValue, kProxyKey);
  const std::string user = ReadRegText(kProxyUsernameValue, kProxyKey);
  line += user.empty() ? ", no user" : ", user " + user;
  const std::string scheme = ReadRegText(kProxyAuthArtValue, kProxyKey);
  if (!scheme.empty()) line += ", scheme " + scheme;
  return line;
}

}  // namespace

int RunDiagnosis(const DiagnoseTarget& target, std::ostream& out) {
  std::mutex outMutex;
  const auto say = [&](const std::string& line) {
    std::lock_guard lock(outMutex);
    out << line << "\n";
    out.flush();
  };
  // Boxes are lines here: nothing waits for a click, and the first button is the answer.
  const MessageBoxInterceptor previous = SetMessageBoxInterceptor([&](const MessageBoxCall& call) {
    say("message: " + OneLine(call.caption) + ": " + OneLine(call.text));
    return FirstButtonAnswer(call.buttons);
  });
  InstallSystemProxyDetection();
  // The warnings in the user's language, as the window would show them.
  TLanguage& store = LanguageStore() != nullptr ? *LanguageStore() : CreateLanguageStore();
  if (store.Languages().empty()) FillLanguageStore(store);
  SelectLocaleLanguage(store, LocaleLanguageCode());

  say("relay server: " + target.Server + ", HTTP port " + target.Port + ", fast port " + target.FastPort);
  bool fast = false;
  try {
    TcpTimeouts timeouts;
    timeouts.ConnectMs = kFastPortProbeMs;
    TcpConnection probe(timeouts);
    probe.Connect(target.Server, std::stoi(target.FastPort));
    fast = true;
    say("fast port " + target.FastPort + ": reachable");
  } catch (const std::exception& failure) {
    say("fast port " + target.FastPort + ": not reachable (" + OneLine(failure.what()) + ")");
  }
  say(StoredProxyLine());
  if (ReadRegFlag(kProxyErzwValue, false, kProxyKey)) say("option: only the HTTP relay protocol (ProxyErzw)");

  const std::string url = protocol::RelayUrl(target.Server, target.Port, "0", protocol::cmd::kConnectionTest);
  const SystemProxyFinding system = FindSystemProxy(url, SystemProxySources::System());
  if (system.Source == ProxySource::None) {
    say("system proxy: none found");
  } else {
    say("system proxy: " + std::string(ProxySourceName(system.Source)) + " (" + system.Origin + "): " +
        (system.Address.Host.empty() ? std::string("direct") : system.Address.Host + ":" + system.Address.Port));
  }
  if (!system.PacAnswer.empty()) say("configuration script answered: " + OneLine(system.PacAnswer));
  for (const std::string& problem : system.Problems) say("problem: " + OneLine(problem));

  if (fast) say("connection test: direct, because the fast port answered");
  THTTPKomm komm;
  komm.SetSkipProxyDetection(fast);
  std::string answer;
  komm.Request(true, THTTPKomm::kGetText, answer, nullptr, url);
  const TProxyDef& used = komm.ProxyDefinition;
  const std::string path = used.ProxyServer.empty()
                               ? std::string("directly")
                               : "through proxy " + used.ProxyServer + ":" + std::to_string(used.Port) +
                                     (komm.AuthScheme.empty() ? std::string(", no authentication asked for")
                                                              : ", authentication " + komm.AuthScheme);
  const bool passed = answer == "Ok";
  if (passed) {
    say("HTTP: the relay server answered " + path);
  } else {
    say("HTTP: no answer " + path + " (" + OneLine(komm.LastError()) + ")");
  }

  TDirectListener listener;
  const int port = listener.Open();
  if (port > 0) {
    say("direct mode: possible when the relay server reaches port " + std::to_string(port) +
        (fast ? "" : " (it is used only with the fast port)"));
  } else {
    say("direct mode: not possible, no port of the direct listener's range can be opened");
  }
  listener.Close();
  SetMessageBoxInterceptor(previous);
  say(passed ? "result: the relay server answers" : "result: the relay server does not answer");
  return passed ? 0 : 1;
}

}  // namespace qep
