#pragma once
#include <string>

#include "core/host/desktop_services.hpp"

namespace tovira::app {

// The file-name pattern of one extension ("gguf" -> "*.[gG][gG][uU][fF]"),
// matched whatever the letter case; pattern characters are taken literally.
std::string extension_pattern(const std::string& extension);

// The system's file chooser dialogs. Called from task threads: each dialog
// is shown on the window thread and the caller waits for the answer.
class GtkDialogs : public Dialogs {
 public:
  std::optional<std::string> pick_file(const std::string& title,
                                       const std::vector<std::string>& extensions) override;
  std::optional<std::string> pick_folder(const std::string& title) override;
  std::optional<std::string> save_file(const std::string& suggested_name) override;
};

}  // namespace tovira::app
