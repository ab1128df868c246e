#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tovira {

inline constexpr const char* kEngineName = "whisper-cli";

// Depth-first walk of bin: each folder's entries in listing order, its
// subfolders stacked and walked afterwards, the last one found first. The
// first entry that is not a folder and is named like the engine (ASCII case
// ignored) wins. A folder that cannot be listed ends the search with nothing.
std::optional<std::filesystem::path> find_engine_below(const std::filesystem::path& bin);

// The first executable regular file named exactly like the engine in the
// folders of a PATH-style list.
std::optional<std::filesystem::path> find_engine_on_path(const std::string& path_list);

// The folder below lib/tovira holding the engine built for x86-64-v3.
inline constexpr const char* kFastEngineFolder = "x86-64-v3";

// The engine built and installed with Tovira: lib/tovira/whisper-cli beside
// the program's folder or one of its nearest ancestors, or, when the
// processor runs it (`runs_v3`), the much faster build in
// lib/tovira/x86-64-v3 of that same folder. Installed, the program is
// <prefix>/bin/tovira and the engine <prefix>/lib/tovira; in a build folder
// the programs sit one or two folders below where the engine is built. An
// empty program folder finds nothing.
std::optional<std::filesystem::path> find_bundled_engine(const std::filesystem::path& program_dir,
                                                         bool runs_v3);

// Below "bin" of the speech folder (an engine the user put there wins), else
// the one installed with Tovira for this processor, else on this process's
// PATH.
std::optional<std::filesystem::path> locate_engine(const std::filesystem::path& speech_folder,
                                                   const std::filesystem::path& program_dir);

}  // namespace tovira
