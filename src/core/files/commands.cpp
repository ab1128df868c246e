/*
 * Connects the page's file commands to the functions that do the work. Each handler takes its
 * arguments by key, derives the folders it needs from the environment, and returns a JSON value,
 * null where there is nothing to report. Exceptions pass through to the caller of the handler,
 * except in backups_prune, which swallows the standard ones.
 */
#include "core/files/artifacts.hpp"
#include "core/files/backups.hpp"
#include "core/files/file_service.hpp"
#include "core/host/command_error.hpp"
#include "core/host/command_table.hpp"
#include "core/store/file_io.hpp"

namespace tovira {
namespace {

// Keeps an absent argument apart from an empty one. fs_undo depends on this: without a backup name
// the undo moves the file into the copies folder instead of restoring it.
std::optional<std::string> optional_text(const Args& args, const std::string& key) {
  if (!args.optional(key)) return std::nullopt;
  return args.text(key);
}

// `files` is a list of [name, content] pairs of strings.
ArtifactFiles artifact_pairs(const Args& args) {
  json files = args.value("files");
  // This always throws, so the code after each call can rely on the check having held.
  auto refuse = [&] {
    throw CommandError("invalid args `files` for command `" + args.command() +
                       "`: expected a sequence of [name, content] string pairs");
  };
  if (!files.is_array()) refuse();
  ArtifactFiles pairs;
  for (const json& pair : files) {
    // The type and length are tested before the elements are indexed. One bad pair refuses the
    // whole list, so art_save writes none of its files; an empty list is accepted.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      refuse();
    }
    pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return pairs;
}

// Title "Plan" with id "ab-12-cd-34" leads to "Plan (ab12cd)". The title is part of the name, so a
// conversation with a changed title gets another folder.
std::filesystem::path conversation_folder(const Args& args, const Environment& env) {
  return artifacts_folder(env) / conversation_folder_name(args.text("title"), args.text("id"));
}

json art_open(const Args& args, Context& context) {
  std::filesystem::path folder = conversation_folder(args, context.env);
  // With the error code, a failed lookup gives false instead of throwing, and the folder of all
  // artifacts is opened in its place.
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) folder = artifacts_folder(context.env);
  // The fallback may not exist yet when nothing has been saved, so it is created before being
  // opened.
  create_folders(folder);
  context.env.opener->open_path(folder);
  return nullptr;
}

}  // namespace

void register_files_commands(Registry& registry) {
  registry.add("fs_list", RunMode::kInline, [](const Args& args, Context&) {
    return list_folder(args.text("root"), args.text("rel"));
  });
  registry.add("fs_read", RunMode::kInline, [](const Args& args, Context&) {
    return read_text_file(args.text("root"), args.text("rel"));
  });
  registry.add("fs_write", RunMode::kInline, [](const Args& args, Context& context) {
    return write_text_file(args.text("root"), args.text("rel"), args.text("content"),
                           copies_folder(context.env));
  });
  registry.add("fs_undo", RunMode::kInline, [](const Args& args, Context& context) -> json {
    undo_write(args.text("root"), args.text("rel"), optional_text(args, "backup"),
               copies_folder(context.env));
    return nullptr;
  });
  registry.add("fs_search", RunMode::kTask, [](const Args& args, Context&) {
    return search_folder(args.text("root"), args.text("query"));
  });
  registry.add("art_save", RunMode::kInline, [](const Args& args, Context& context) -> json {
    std::filesystem::path folder = conversation_folder(args, context.env);
    // The conversation folder is created even for an empty list, so the returned path exists after
    // success.
    save_artifact_files(folder, artifact_pairs(args));
    return folder.string();
  });
  registry.add("art_open", RunMode::kInline, art_open);
  registry.add("backups_prune", RunMode::kInline, [](const Args&, Context& context) -> json {
    // Finding the copies folder is inside the try as well, so a failure to resolve the data
    // directory is also swallowed.
    try {
      prune_backups(copies_folder(context.env), std::chrono::system_clock::now());
    } catch (const std::exception&) {
      // Pruning is housekeeping at start-up; nothing it meets is the page's concern.
    }
    return nullptr;
  });
}

}  // namespace tovira
