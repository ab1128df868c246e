#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/host/environment.hpp"

namespace tovira {

// What the page asks of the desktop. Dialogs block the calling task thread
// until the user answers and give nothing when cancelled; openings start the
// desktop's program and do not wait for it. Failures are CommandErrors.

std::optional<std::string> pick_file(const Environment& env, const std::string& title,
                                     const std::vector<std::string>& extensions);
std::optional<std::string> pick_folder(const Environment& env, const std::string& title);

// Asks where to save (the name field filled with `name`) and writes the
// content there as UTF-8 bytes; gives the chosen path.
std::optional<std::string> save_text(const Environment& env, const std::string& name,
                                     const std::string& content);

// Only addresses beginning with exactly "https://" are opened; anything else
// fails with "Solo enlaces https".
void open_url(const Environment& env, const std::string& url);

// Writes the document to the one preview file and opens it.
void open_html(const Environment& env, const std::string& content);

// Creates the data directory if needed and shows it.
void open_data_folder(const Environment& env);

// "tovira-vista.html" in the temporary folder.
std::filesystem::path preview_file(const Environment& env);

}  // namespace tovira
