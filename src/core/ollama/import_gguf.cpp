/*
 * Turns a local .gguf file into an Ollama model by writing a small Modelfile to the temporary
 * folder and running `ollama create` on it. Both input checks come before the first write, so a
 * refused path or name leaves the disk untouched. The Modelfile path does not depend on the model,
 * so each import overwrites the Modelfile of the one before.
 */
#include "core/ollama/import_gguf.hpp"

#include <algorithm>

#include "core/host/command_error.hpp"
#include "core/store/file_io.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/utf8.hpp"
#include "platform/process.hpp"

namespace tovira {
namespace {

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.:/").find(c) != std::string_view::npos;
}

}  // namespace

bool is_gguf_file(const std::filesystem::path& path) {
  // With an error code passed in, a missing or unreadable path gives false instead of throwing.
  // The extension includes its dot, so "Model.GGUF" passes and a file named just "gguf" does not.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) &&
         ascii_lower(path.extension().string()) == ".gguf";
}

bool is_valid_model_name(const std::string& name) {
  // A leading dash would reach ollama as an option ("--help" exits 0 and
  // would pass for a finished import), so it is refused like any bad name.
  return !name.empty() && name.front() != '-' &&
         std::all_of(name.begin(), name.end(), is_name_character);
}

std::string modelfile_text(const std::string& gguf_path, std::uint32_t num_ctx) {
  std::string unquoted = gguf_path;
  // A double quote inside the path would close the quoted FROM value early.
  std::erase(unquoted, '"');
  return "FROM \"" + unquoted + "\"\nPARAMETER num_ctx " + std::to_string(num_ctx) + "\n";
}

std::filesystem::path modelfile_path(const Environment& env) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(env.temp_dir / "tovira-import", ec);
  // If the absolute path cannot be worked out, the folder is used as configured rather than
  // failing the import.
  if (ec) folder = env.temp_dir / "tovira-import";
  return folder / "Modelfile";
}

std::string import_gguf(const Environment& env, const std::string& gguf_path,
                        const std::string& name, std::uint32_t num_ctx) {
  if (!is_gguf_file(gguf_path)) throw CommandError("Elige un archivo .gguf");
  if (!is_valid_model_name(name)) {
    throw CommandError("El nombre solo puede tener letras, números, guiones, puntos y dos puntos");
  }
  std::filesystem::path modelfile = modelfile_path(env);
  create_folders(modelfile.parent_path());
  overwrite_file(modelfile, modelfile_text(gguf_path, num_ctx));

  // An argument vector, never a shell: the name and path reach ollama as
  // they are.
  platform::ProcessResult run =
      platform::run_program("ollama", {"create", name, "-f", modelfile.string()});
  // Tested before the exit code, so a program that never ran gets its own message.
  if (!run.started) throw CommandError("No encontré ollama: " + run.start_error);
  if (run.exit_code != 0) {
    // A program's error output can hold any bytes, so it is made valid UTF-8 before it becomes
    // message text.
    const std::string errors = replace_invalid_utf8(run.err);
    throw CommandError(std::string(trim_unicode_space(errors)));
  }
  return name;
}

}  // namespace tovira
