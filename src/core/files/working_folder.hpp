#pragma once
#include <filesystem>
#include <string>

namespace tovira {

// The working folder as the page names it, resolved to its canonical path;
// fails with "La carpeta de trabajo ya no existe" when that is impossible.
std::filesystem::path resolve_root(const std::string& root);

// A path the model gave, checked and placed inside the working folder.
struct Target {
  // Where the path really leads, links resolved; always inside the root.
  std::filesystem::path real;
  // Relative to the root, "/" between names, "" for the root itself.
  std::string display;
  // The last name the model wrote ("" for the root itself).
  std::string name;
};

// Confines `rel` to the canonical `root`: refuses protected names, "..",
// drive prefixes and anything that leads outside through a link, whether
// the target exists or not. Fails with the page's Spanish messages, or the
// system's description when the path cannot be resolved.
Target confine(const std::filesystem::path& root, const std::string& rel);

}  // namespace tovira
