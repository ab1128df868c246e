#pragma once
#include "core/host/desktop_services.hpp"

namespace tovira::app {

// Hands links and files to the desktop's default program through GIO,
// started and not waited for. Fails at once when no program handles the
// link's scheme or the file's type.
class GtkOpener : public Opener {
 public:
  void open_url(const std::string& url) override;
  void open_path(const std::filesystem::path& path) override;
};

}  // namespace tovira::app
