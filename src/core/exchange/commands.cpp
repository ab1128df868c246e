#include <chrono>

#include "core/exchange/library.hpp"
#include "core/exchange/messages.hpp"
#include "core/host/command_error.hpp"
#include "core/host/command_table.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/file_io.hpp"

namespace tovira {
namespace {

std::string read_import_file(const std::filesystem::path& file) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) throw CommandError(exchange::kUnreadable);
  if (size > exchange::kMaxImportBytes) throw CommandError(exchange::kTooLarge);
  std::optional<std::string> bytes = read_whole_file(file);
  if (!bytes) throw CommandError(exchange::kUnreadable);
  return *bytes;
}

// A file of conversations chosen in the system's dialog (the page never
// names a path). Answers null when the dialog is cancelled, else
// {imported, known}: the list entries of the conversations stored now and of
// those that were already there.
json conv_import(const Args& args, Context& context) {
  auto chosen = dialogs_of(context.env).pick_file(args.text("title"), {"json"});
  if (!chosen) return nullptr;
  std::vector<exchange::Incoming> incoming = exchange::parse_import(read_import_file(*chosen));
  exchange::ImportResult result =
      exchange::store_incoming(resolve_data_dir(context.env), std::move(incoming));
  return json{{"imported", result.imported}, {"known", result.known}};
}

// Tovira's export file of the sessions named by `ids` (absent: every stored
// session), written where the person chooses in the save dialog. Answers
// the path, or null when the dialog is cancelled. Named sessions of which
// none is stored fail before the dialog opens.
json conv_export(const Args& args, Context& context) {
  std::filesystem::path data_dir = resolve_data_dir(context.env);
  bool named = args.optional("ids").has_value();
  std::vector<json> docs = named ? exchange::stored_sessions(data_dir, args.texts("ids"))
                                 : exchange::stored_sessions(data_dir);
  if (named && docs.empty()) throw CommandError(exchange::kNoSuchSession);
  auto chosen = dialogs_of(context.env).save_file(args.text("name"));
  if (!chosen) return nullptr;
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  overwrite_file(*chosen, exchange::bundle_text(docs, now));
  return *chosen;
}

}  // namespace

void register_exchange_commands(Registry& registry) {
  // Long: each waits for the person in a dialog, then reads or writes every
  // conversation.
  registry.add("conv_import", RunMode::kLong, conv_import);
  registry.add("conv_export", RunMode::kLong, conv_export);
}

}  // namespace tovira
