#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovira {

// Native dialogs. Each call blocks its calling (task) thread until the user
// answers; the window's implementation marshals to the window thread itself.
// A cancelled dialog gives std::nullopt.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::string> pick_file(const std::string& title,
                                               const std::vector<std::string>& extensions) = 0;
  virtual std::optional<std::string> pick_folder(const std::string& title) = 0;
  virtual std::optional<std::string> save_file(const std::string& suggested_name) = 0;
};

// Hands a link or a local file/folder to the desktop's default program,
// started and not waited for. Throws CommandError when it cannot be started.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual void open_url(const std::string& url) = 0;
  virtual void open_path(const std::filesystem::path& path) = 0;
};

}  // namespace tovira
