#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/base64_text.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {

// A private data directory, temporary folder and PATH for one bridge run.
class VoiceSetup {
 public:
  std::filesystem::path data() const { return root_ / "datos"; }
  std::filesystem::path voz() const { return data() / "voz"; }
  std::filesystem::path temp() const { return root_ / "tmp"; }
  std::filesystem::path root() const { return root_.path(); }

  // The bridge options that point it at these folders, then extra ones.
  std::vector<std::string> options(const std::vector<std::string>& extra = {}) const;
  // PATH without any engine, unless a folder is put in front of it.
  std::map<std::string, std::string> environment(const std::string& first_path = "") const;
  // A fake engine script below voz/bin.
  void install_engine(const std::string& script = "exit 0\n") const;

 private:
  TempDir root_;
};

std::string sha256_of(const std::string& bytes);
// Bytes that compress badly and differ per seed.
std::string noise(size_t size, unsigned seed);
// Names in folder that start with prefix.
std::vector<std::string> names_starting(const std::filesystem::path& folder,
                                        const std::string& prefix);

}  // namespace tovira::test
