/*
 * Runs the page's desktop requests through two services of the environment, its dialogs and its
 * opener. Choosing and saving go through the dialogs; links, the HTML preview and the data folder
 * go to the opener. Whatever is opened by path is made absolute and put on disk first.
 */
#include "core/desktop/desktop_actions.hpp"

#include "core/host/command_error.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/file_io.hpp"

namespace tovira {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";

// Throws when the environment has no opener; open_html and open_data_folder get here only after
// their disk work, which then stays done.
Opener& opener_of(const Environment& env) {
  if (!env.opener) throw CommandError("No hay programas del sistema para abrir");
  return *env.opener;
}

std::filesystem::path full_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // A path that cannot be made absolute is used as given instead of failing.
  return ec ? path : absolute;
}

}  // namespace

std::optional<std::string> pick_file(const Environment& env, const std::string& title,
                                     const std::vector<std::string>& extensions) {
  return dialogs_of(env).pick_file(title, extensions);
}

std::optional<std::string> pick_folder(const Environment& env, const std::string& title) {
  return dialogs_of(env).pick_folder(title);
}

std::optional<std::string> save_text(const Environment& env, const std::string& name,
                                     const std::string& content) {
  std::optional<std::string> chosen = dialogs_of(env).save_file(name);
  if (chosen) overwrite_file(*chosen, content);
  return chosen;
}

void open_url(const Environment& env, const std::string& url) {
  // Byte for byte and lower case: "HTTPS://" and every other scheme stay
  // out, so a reply can never make us start a local program or file.
  if (url.compare(0, kHttpsPrefix.size(), kHttpsPrefix) != 0) {
    // A URL shorter than the prefix, even an empty one, also ends here: compare clamps the length
    // and finds a difference.
    throw CommandError("Solo enlaces https");
  }
  opener_of(env).open_url(url);
}

std::filesystem::path preview_file(const Environment& env) {
  return full_path(env.temp_dir / "tovira-vista.html");
}

void open_html(const Environment& env, const std::string& content) {
  std::filesystem::path file = preview_file(env);
  // The path is the same each time, so opening before this write could show the previous preview.
  overwrite_file(file, content);
  opener_of(env).open_path(file);
}

void open_data_folder(const Environment& env) {
  std::filesystem::path folder = full_path(resolve_data_dir(env));
  create_folders(folder);
  opener_of(env).open_path(folder);
}

}  // namespace tovira
