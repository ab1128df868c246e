/*
 * Registers the commands through which the page reaches the data directory and its documents. The
 * handlers keep no state: those that work on documents resolve the directory again on each call,
 * so a change made by set_data_dir applies from the next command on. Commands that only act return
 * null.
 */
#include "core/host/command_table.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/documents.hpp"

namespace tovira {

void register_store_commands(Registry& registry) {
  registry.add("get_data_dir", RunMode::kInline, [](const Args&, Context& context) -> json {
    return resolve_data_dir(context.env).string();
  });
  // Only the recorded choice changes: documents in the previous folder are not moved, and later
  // commands look in the new one.
  registry.add("set_data_dir", RunMode::kInline, [](const Args& args, Context& context) -> json {
    set_data_dir(context.env, args.text("dir"));
    return nullptr;
  });
  registry.add("store_read", RunMode::kInline, [](const Args& args, Context& context) -> json {
    // An absent document and a damaged one both come back as null.
    return read_document(resolve_data_dir(context.env), args.text("rel"));
  });
  registry.add("store_write", RunMode::kInline, [](const Args& args, Context& context) -> json {
    write_document(resolve_data_dir(context.env), args.text("rel"), args.value("value"));
    return nullptr;
  });
  registry.add("store_list", RunMode::kInline, [](const Args& args, Context& context) -> json {
    return list_documents(resolve_data_dir(context.env), args.text("dir"));
  });
  registry.add("store_delete", RunMode::kInline, [](const Args& args, Context& context) -> json {
    delete_document(resolve_data_dir(context.env), args.text("rel"));
    return nullptr;
  });
  registry.add("store_stats", RunMode::kInline, [](const Args&, Context& context) -> json {
    SessionStats stats = session_stats(resolve_data_dir(context.env));
    return json{{"bytes", stats.bytes}, {"sessions", stats.sessions}};
  });
}

}  // namespace tovira
