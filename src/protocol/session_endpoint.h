// Where a session's relay server is and how it is reached, as one value: the server's
// address, its HTTP port and fast port (the texts of the main window's fields), the
// proxy definition the HTTP requests go through, and once a room exists the session's
// identifier and number. Every part of the console that talks to the relay server
// (commands, channel threads, file transfer, snapshots) is handed this value.
#pragma once

#include <cstdint>
#include <string>

namespace qep {

// The proxy definition record; copied by value into every request object, dialog and
// channel thread. Texts are UTF-8 inside the program; they become code page 1252 where
// they go on the wire.
struct TProxyDef {
  bool Definiert = false;   // built from the stored settings (proxy or direct)
  std::string ProxyServer;  // empty: no proxy
  std::string Username;     // for NTLM: domain, backslash, user
  std::string Password;     // plain
  std::int32_t Port = 0;
  std::string AuthArt;  // "BASIC", "NTLM" or empty

  bool operator==(const TProxyDef&) const = default;
};

struct SessionEndpoint {
  std::string Server;
  std::string Port;      // HTTP port
  std::string FastPort;  // fast port; empty or not a number: none
  TProxyDef ProxyDefinition;
  std::string SessionId;
  std::int64_t SessionNumber = 0;

  // The fast port as a number, 0 when there is none.
  int FastPortNumber() const;
  bool operator==(const SessionEndpoint&) const = default;
};

// The endpoint of a relay server outside a session.
SessionEndpoint RelayAt(std::string server, std::string port, TProxyDef proxy = {});

}  // namespace qep
