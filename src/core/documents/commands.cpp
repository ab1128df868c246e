#include <filesystem>

#include "core/documents/extract.hpp"
#include "core/documents/messages.hpp"
#include "core/host/base64.hpp"
#include "core/host/command_error.hpp"
#include "core/host/command_table.hpp"
#include "core/host/environment.hpp"
#include "core/store/file_io.hpp"

namespace tovira {
namespace {

using documents::Limits;

// Base64 of the largest file allowed, with room for padding.
constexpr std::uint64_t max_base64(std::uint64_t bytes) {
  return (bytes + 2) / 3 * 4;
}

std::string read_chosen_file(const std::filesystem::path& file, const Limits& limits) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (!ec && size > limits.file_bytes) throw CommandError(documents::kTooLarge);
  std::optional<std::string> bytes = read_whole_file(file);
  if (!bytes) throw CommandError("No pude leer el archivo");
  return *bytes;
}

// Registers the id, sends progress records {completed, total} while it
// reads, then exactly one last payload, and frees the id whatever happened.
template <typename Work>
json with_progress(const std::string& id, Context& context, Work work) {
  CancelFlag cancel = context.cancels.register_id(id);
  documents::Progress progress(cancel.get(), [&](size_t completed, size_t total) {
    emit_progress(context.events, id, json{{"completed", completed}, {"total", total}});
  });
  std::optional<std::string> failure;
  json answer;
  try {
    answer = work(progress);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  emit_last(context.events, id, failure);
  context.cancels.remove(id);
  if (failure) throw CommandError(*failure);
  return answer;
}

// A document dropped or pasted on the page: its bytes and its name.
json doc_extract(const Args& args, Context& context) {
  std::string id = args.text("id");
  std::string name = args.text("name");
  std::string base64 = args.text("bytes");
  Limits limits;
  if (base64.size() > max_base64(limits.file_bytes)) throw CommandError(documents::kTooLarge);
  return with_progress(id, context, [&](documents::Progress& progress) {
    std::string bytes = decode_base64(base64);
    base64.clear();
    base64.shrink_to_fit();
    documents::Document doc = documents::extract(bytes, name, limits, progress);
    return documents::document_json(doc, name, bytes.size());
  });
}

// A document chosen in the system's open-file dialog. The path never
// passes through the page: the page cannot name a file for Tovira to read,
// only the person can, in the dialog. A cancelled dialog answers null.
json doc_pick(const Args& args, Context& context) {
  std::string id = args.text("id");
  std::string title = args.text("title");
  Dialogs& dialogs = dialogs_of(context.env);
  return with_progress(id, context, [&](documents::Progress& progress) -> json {
    auto chosen = dialogs.pick_file(title, documents::document_extensions());
    if (!chosen) return nullptr;
    Limits limits;
    std::filesystem::path file(*chosen);
    std::string bytes = read_chosen_file(file, limits);
    std::string name = file.filename().string();
    documents::Document doc = documents::extract(bytes, name, limits, progress);
    return documents::document_json(doc, name, bytes.size());
  });
}

}  // namespace

void register_documents_commands(Registry& registry) {
  // Long: a large PDF reads for many seconds, and the dialog waits for the
  // person; neither may hold up the short tasks.
  registry.add("doc_extract", RunMode::kLong, doc_extract);
  registry.add("doc_pick", RunMode::kLong, doc_pick);
}

}  // namespace tovira
