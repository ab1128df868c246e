#pragma once
#include <atomic>
#include <cstddef>
#include <string>

#include "core/json/json.hpp"
#include "core/sessions/session_files.hpp"

namespace tovira {

inline constexpr std::size_t kMaxSearchMatches = 200;

// Searches the text of every user and assistant message of every stored
// session (thinking, attachments and errors aside) for the query, folded
// with search_fold on both sides. Sessions come newest first (by their index
// line's time, else their file's), messages in order, one match per message.
// Damaged documents are skipped. Answers {matches: [{id, title, updated,
// index, role, snippet, mark: [begin, end]}], more}, `more` true when a
// further match was found past the limit. Throws CommandError("Escribe qué
// buscar") for a blank query and CommandError("Cancelado") once `cancel` is
// set.
json search_messages(const SessionPaths& paths, const std::string& query, std::size_t limit,
                     const std::atomic<bool>* cancel);

}  // namespace tovira
