/*
 * Keeps one notes text per session identifier in the session_notes table, each call holding the
 * database's mutex while its statement runs.
 */
#include "relay/session_protocol_store.h"

#include <mutex>

namespace qep::relay {

void SessionProtocolStore::Save(std::string_view sessionId, std::string_view text) {
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement upsert(
      *db_,
      "INSERT INTO session_notes (session_id, notes) VALUES (?1, ?2) "
      "ON CONFLICT (session_id) DO UPDATE SET notes = excluded.notes, saved_at = datetime('now')");
  upsert.Bind(1, sessionId);
  upsert.Bind(2, text);
  upsert.Step();
}

std::optional<std::string> SessionProtocolStore::Load(std::string_view sessionId) {
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement row(*db_, "SELECT notes FROM session_notes WHERE session_id = ?1");
  row.Bind(1, sessionId);
  // No row for the identifier gives nullopt, so an unsaved session differs from one saved with an
  // empty text.
  if (!row.Step()) return std::nullopt;
  return row.ColumnText(0);
}

}  // namespace qep::relay
