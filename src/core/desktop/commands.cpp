/*
 * Exposes the desktop actions to the page as named commands: each handler takes its arguments by
 * name, calls the action with the context's environment and turns the result into JSON. Dialog
 * commands answer with a path, the opening ones with null.
 */
#include "core/desktop/desktop_actions.hpp"
#include "core/host/command_table.hpp"

namespace tovira {
namespace {

// A cancelled dialog becomes JSON null, which the page can tell apart from an empty string.
json text_or_null(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

}  // namespace

void register_desktop_commands(Registry& registry) {
  // The dialogs run long: each waits for the user on a worker of its own.
  registry.add("pick_file", RunMode::kLong, [](const Args& args, Context& context) -> json {
    return text_or_null(pick_file(context.env, args.text("title"), args.texts("ext")));
  });
  registry.add("pick_folder", RunMode::kLong, [](const Args& args, Context& context) -> json {
    return text_or_null(pick_folder(context.env, args.text("title")));
  });
  // The answer is the chosen path, not the content, and comes after the file has been written.
  registry.add("save_text", RunMode::kLong, [](const Args& args, Context& context) -> json {
    return text_or_null(save_text(context.env, args.text("name"), args.text("content")));
  });
  registry.add("open_url", RunMode::kInline, [](const Args& args, Context& context) -> json {
    open_url(context.env, args.text("url"));
    return nullptr;
  });
  registry.add("open_html", RunMode::kInline, [](const Args& args, Context& context) -> json {
    open_html(context.env, args.text("content"));
    return nullptr;
  });
  registry.add("open_folder", RunMode::kInline, [](const Args&, Context& context) -> json {
    open_data_folder(context.env);
    return nullptr;
  });
}

}  // namespace tovira
