/*
 * Turns a conversation's title and id into a folder name and writes the conversation's files
 * there. Saving opens the folder once and then works relative to that descriptor, so the path is
 * not resolved again for each file. Each name is checked first, then the present content is
 * compared, and only a file that differs is truncated and rewritten. There is no rollback: an
 * error stops the loop part-way.
 */
#include "core/files/artifacts.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/files/file_io.hpp"
#include "core/host/command_error.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/file_io.hpp"
#include "core/text/text_case.hpp"
#include "core/text/unicode_text.hpp"
#include "platform/beneath.hpp"

namespace tovira {
namespace {

constexpr std::size_t kMaxTitleChars = 60;
constexpr std::size_t kIdChars = 6;

bool is_forbidden_in_names(char c) {
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

// Drops forbidden ASCII characters and the control characters U+0000-U+001F
// and U+007F-U+009F (the latter are "\xC2\x80".."\xC2\x9F" in UTF-8).
std::string without_forbidden(const std::string& title) {
  std::string out;
  for (std::size_t i = 0; i < title.size(); ++i) {
    auto byte = static_cast<unsigned char>(title[i]);
    if (byte < 0x20 || byte == 0x7F || is_forbidden_in_names(title[i])) continue;
    // In UTF-8 the lead byte 0xC2 also begins printable characters, so the next byte decides: C2
    // 85 is dropped as a pair, while C2 A9 is kept whole. Dropping only one byte of the pair would
    // leave invalid UTF-8.
    if (byte == 0xC2 && i + 1 < title.size()) {
      auto next = static_cast<unsigned char>(title[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(title[i]);
  }
  return out;
}

// The order matters: spaces go first so that the final dots are exposed, and the last trim removes
// a space left by the dots or by the cut. "  Plan: a/b.. " becomes "  Plan ab.. ", then "Plan
// ab..", then "Plan ab".
std::string title_part(const std::string& title) {
  std::string cleaned = without_forbidden(title);
  std::string_view view = trim_unicode_space(cleaned);
  while (!view.empty() && view.back() == '.') view.remove_suffix(1);
  view = trim_unicode_space(first_characters(view, kMaxTitleChars));
  // The view points into the local string, so the result has to be copied out before returning.
  return view.empty() ? std::string("Sesión") : std::string(view);
}

// Other characters are skipped without counting: "a1-b2-c3d4" gives "a1b2c3". A short id gives
// fewer than six characters, possibly none.
std::string id_part(const std::string& id) {
  std::string out;
  for (char c : id) {
    if (out.size() == kIdChars) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

// A file that cannot be opened or read counts as different. The caller then tries to write it, and
// a lasting problem is reported from there.
bool holds_exactly(int folder, const std::string& name, const std::string& content) {
  UniqueFd fd = open_for_reading(folder, name.c_str());
  if (!fd) return false;
  std::optional<std::string> bytes = read_to_end(fd.get());
  return bytes && *bytes == content;
}

// The conversation's folder, made if missing and opened below the artifacts
// folder: a link put there that leads out of it is not written through.
UniqueFd open_conversation_folder(const std::filesystem::path& folder) {
  std::filesystem::path artifacts = folder.parent_path();
  create_folders(artifacts);
  UniqueFd base(::open(artifacts.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!base) fail_with_os_error(errno);
  std::string name = folder.filename().string();
  // EEXIST is no failure, but it does not prove that a folder is there; the open below with
  // O_DIRECTORY settles that.
  if (::mkdirat(base.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
    fail_with_os_error(errno);
  }
  UniqueFd opened(platform::open_beneath(base.get(), name, O_PATH | O_DIRECTORY));
  if (!opened && errno == EXDEV) throw CommandError("Ruta no permitida");
  if (!opened) fail_with_os_error(errno);
  return opened;
}

}  // namespace

std::filesystem::path artifacts_folder(const Environment& env) {
  return resolve_data_dir(env) / "artefactos";
}

std::string conversation_folder_name(const std::string& title, const std::string& id) {
  return title_part(title) + " (" + id_part(id) + ")";
}

// Since a slash is refused, an accepted name is a single path component, and the ban on a leading
// dot also rules out "." and "..".
bool is_artifact_file_name(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

void save_artifact_files(const std::filesystem::path& folder, const ArtifactFiles& files) {
  UniqueFd opened = open_conversation_folder(folder);
  for (const auto& [name, content] : files) {
    if (!is_artifact_file_name(name)) continue;
    // Skipping equal content leaves the file's modification time as it was.
    if (holds_exactly(opened.get(), name, content)) continue;
    UniqueFd file = create_or_truncate_at(opened.get(), name);
    write_all(file.get(), content);
    close_checked(file);
  }
}

}  // namespace tovira
