#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/files/file_io.hpp"

namespace tovira {

// The working folder as the page names it, held open for one command. Every
// path below it is opened relative to this descriptor, so the kernel keeps
// the lookup inside.
class WorkingFolder {
 public:
  // Fails with "La carpeta de trabajo ya no existe" when it cannot be opened.
  explicit WorkingFolder(const std::string& root);
  int fd() const { return fd_.get(); }
  // The folder's absolute path as the system names its descriptor.
  const std::string& real() const { return real_; }

 private:
  UniqueFd fd_;
  std::string real_;
};

// A path the model gave, checked on its text.
struct Target {
  // The plain names in order; empty for the working folder itself.
  std::vector<std::string> names;
  // The names with "/" between them: what is opened, and what the page is
  // shown ("" for the folder itself).
  std::string display;
  // The last name ("" for the folder itself).
  std::string name;
};

// Refuses "..", drive prefixes, protected names and paths longer than the
// system takes, with the page's messages.
Target confine(const std::string& rel);

// Opens `rel` below the folder (links inside it followed) and checks where
// the descriptor really is: outside the folder, or at or below a protected
// name, fails with the page's messages. Any other failure gives an empty
// descriptor with errno set.
UniqueFd open_inside(const WorkingFolder& folder, const std::string& rel, int flags,
                     mode_t mode = 0);

// Where `fd` really is, relative to the folder ("" for the folder itself);
// fails with the page's messages as open_inside does.
std::string located_inside(const WorkingFolder& folder, int fd);

// The same below a folder of the working folder whose real absolute path is
// `above` (already checked): only the names below it are judged.
std::string located_below(const std::string& above, int fd);

// Fails with "Esa ruta sale de la carpeta de trabajo".
[[noreturn]] void fail_leaves();

}  // namespace tovira
