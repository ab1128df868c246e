/*
 * Finds the speech engine's program by trying three places in order: the speech folder, the
 * folders around the running program, then PATH. Each finder returns its first match or nothing,
 * and a later place is tried only when the earlier ones gave nothing. File-system errors in the
 * first two places count as not found instead of being thrown.
 */
#include "core/voice/engine_search.hpp"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/processor_features.hpp"
#include "platform/program_search.hpp"

namespace tovira {
namespace {

bool names_engine(const std::string& name) {
  std::string wanted = kEngineName;
  // Equal sizes keep wanted[i] in range below; kEngineName is already lower case, so only the
  // candidate's letters are lowered.
  if (name.size() != wanted.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != wanted[i]) return false;
  }
  return true;
}

bool runnable_file(const std::filesystem::path& candidate) {
  std::error_code ec;
  return std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_engine_below(const std::filesystem::path& bin) {
  namespace fs = std::filesystem;
  std::vector<fs::path> pending{bin};
  while (!pending.empty()) {
    fs::path folder = pending.back();
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      std::error_code type_ec;
      // Links are not followed into folders, so a link loop cannot trap the walk.
      fs::file_status status = it->symlink_status(type_ec);
      if (type_ec) continue;
      if (fs::is_directory(status)) {
        pending.push_back(it->path());
      } else if (names_engine(it->path().filename().string())) {
        // Links reach this too, since symlink_status describes the link and not its target.
        return it->path();
      }
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_engine_on_path(const std::string& path_list) {
  return platform::find_program(kEngineName, path_list);
}

std::optional<std::filesystem::path> find_bundled_engine(const std::filesystem::path& program_dir,
                                                         bool runs_v3) {
  if (program_dir.empty()) return std::nullopt;
  std::filesystem::path folder = program_dir;
  // With program_dir /usr/bin, level 0 looks in /usr/bin/lib/tovira and level 1 in
  // /usr/lib/tovira; the root has no relative path and ends the climb early.
  for (int level = 0; level <= 3; ++level) {
    std::filesystem::path engines = folder / "lib" / "tovira";
    std::filesystem::path fast = engines / kFastEngineFolder / kEngineName;
    // The fast build is preferred only within one level: a plain build nearer the program wins
    // over a fast one further up.
    if (runs_v3 && runnable_file(fast)) return fast;
    if (runnable_file(engines / kEngineName)) return engines / kEngineName;
    if (!folder.has_relative_path()) break;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> locate_engine(const std::filesystem::path& speech_folder,
                                                   const std::filesystem::path& program_dir) {
  if (auto below = find_engine_below(speech_folder / "bin")) return below;
  if (auto bundled = find_bundled_engine(program_dir, platform::runs_x86_64_v3())) return bundled;
  // getenv returns null when PATH is unset, and a std::string must not be built from null.
  const char* path_list = std::getenv("PATH");
  return find_engine_on_path(path_list ? path_list : "");
}

}  // namespace tovira
