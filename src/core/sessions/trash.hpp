#pragma once
#include <cstdint>
#include <string>

#include "core/json/json.hpp"
#include "core/sessions/session_files.hpp"

namespace tovira {

// How long a deleted session is kept before start-up removes it.
inline constexpr std::int64_t kTrashKeepMs = 30LL * 24 * 60 * 60 * 1000;

// Each step leaves the disk in a state the next start-up reads as a whole:
// first the document moves (one rename, between "sesiones" and
// "papelera"), then the index is rewritten. A crash between the two leaves
// an index line for a document that has moved, or a document without a
// line; session_index() settles both.

// Moves sesiones/<id>.json to the trash and drops its index line.
// Answers {deleted} (the time it was moved, ms).
json trash_session(const SessionPaths& paths, const std::string& id, std::int64_t now);

// Moves the most recently deleted copy of the session back and puts its
// line into the index by its time. Answers that line.
json restore_session(const SessionPaths& paths, const std::string& id);

// The deleted sessions, most recently deleted first: {id, title, model,
// updated, deleted}. Damaged documents are listed with the title "Sin título".
json list_trash(const SessionPaths& paths);

// Removes every deleted copy of the session for good.
void forget_session(const SessionPaths& paths, const std::string& id);

// Removes everything in the trash; answers how many documents went.
std::size_t empty_trash(const SessionPaths& paths);

// Removes what was deleted before now - kTrashKeepMs; answers how many.
std::size_t prune_trash(const SessionPaths& paths, std::int64_t now);

// The index the sidebar lists: the stored one (or, when it is missing or
// damaged, one made from the documents, newest first) without the lines
// of sessions that are in the trash and no longer among the sessions, and
// with a line for every session document it lacks. Nothing is written.
json session_index(const SessionPaths& paths);

}  // namespace tovira
