#include <chrono>

#include "core/host/command_error.hpp"
#include "core/host/command_table.hpp"
#include "core/sessions/message_search.hpp"
#include "core/sessions/trash.hpp"
#include "core/store/data_dir.hpp"

namespace tovira {
namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SessionPaths paths_of(Context& context) {
  return SessionPaths(resolve_data_dir(context.env));
}

std::size_t limit_of(const Args& args) {
  if (!args.optional("limit")) return kMaxSearchMatches;
  return std::max<std::uint32_t>(1, args.u32("limit"));
}

// With an id, registers it so that `cancel {id}` stops the search between
// two documents, and frees it however the search ends.
json sessions_search(const Args& args, Context& context) {
  std::string query = args.text("query");
  if (!args.optional("id"))
    return search_messages(paths_of(context), query, limit_of(args), nullptr);
  std::string id = args.text("id");
  CancelFlag cancel = context.cancels.register_id(id);
  try {
    json answer = search_messages(paths_of(context), query, limit_of(args), cancel.get());
    context.cancels.remove(id);
    return answer;
  } catch (...) {
    context.cancels.remove(id);
    throw;
  }
}

}  // namespace

void register_sessions_commands(Registry& registry) {
  registry.add("sessions_search", RunMode::kTask, sessions_search);
  // Inline like the store's commands, so that a move and the index write
  // after it never interleave with the page's own writes of the index.
  registry.add("sessions_index", RunMode::kInline,
               [](const Args&, Context& context) { return session_index(paths_of(context)); });
  registry.add("sessions_trash", RunMode::kInline, [](const Args& args, Context& context) {
    return trash_session(paths_of(context), args.text("id"), now_ms());
  });
  registry.add("sessions_restore", RunMode::kInline, [](const Args& args, Context& context) {
    return restore_session(paths_of(context), args.text("id"));
  });
  registry.add("trash_list", RunMode::kInline,
               [](const Args&, Context& context) { return list_trash(paths_of(context)); });
  registry.add("trash_delete", RunMode::kInline, [](const Args& args, Context& context) -> json {
    forget_session(paths_of(context), args.text("id"));
    return nullptr;
  });
  registry.add("trash_empty", RunMode::kInline, [](const Args&, Context& context) -> json {
    return empty_trash(paths_of(context));
  });
  registry.add("trash_prune", RunMode::kInline, [](const Args&, Context& context) -> json {
    return prune_trash(paths_of(context), now_ms());
  });
}

}  // namespace tovira
