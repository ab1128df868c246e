/*
 * Reads one text file of the working folder into JSON. The path is confined first and opened
 * inside the folder; type and size are then checked on the open descriptor before any content is
 * read. The bytes must hold no NUL, and ill-formed UTF-8 is replaced rather than refused.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/files/file_io.hpp"
#include "core/files/file_service.hpp"
#include "core/files/text_lines.hpp"
#include "core/files/working_folder.hpp"
#include "core/host/command_error.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

constexpr off_t kMaxReadBytes = 409'600;  // 400 KB

[[noreturn]] void fail_not_a_file() {
  throw CommandError("No existe ese archivo");
}

}  // namespace

json read_text_file(const std::string& root, const std::string& rel) {
  WorkingFolder folder(root);
  Target target = confine(rel);
  // Opening a pipe for reading would wait for a writer without O_NONBLOCK; O_NOCTTY keeps a
  // terminal from becoming the process's controlling one.
  UniqueFd fd = open_inside(folder, target.display, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd && errno == ENOENT) fail_not_a_file();
  if (!fd) fail_with_os_error(errno);
  // Judged on what was opened, so a pipe never blocks a read.
  struct stat info {};
  // A folder can be opened read-only, so it gets this far and is turned away here.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) fail_not_a_file();
  if (info.st_size > kMaxReadBytes) {
    throw CommandError("El archivo pesa " + std::to_string(info.st_size / 1024) +
                       " KB; solo leo archivos de texto de hasta 400 KB");
  }
  std::optional<std::string> bytes = read_to_end(fd.get());
  if (!bytes) fail_with_os_error(errno);
  if (std::memchr(bytes->data(), '\0', bytes->size()) != nullptr) {
    throw CommandError("Es un archivo binario, no de texto");
  }
  std::string text = replace_invalid_utf8(*bytes);
  // Braced lists are evaluated left to right, so the lines are counted before the text is moved
  // out.
  return {{"path", target.display}, {"lines", count_lines(text)}, {"text", std::move(text)}};
}

}  // namespace tovira
