#pragma once
#include <filesystem>

namespace tovira::platform {

// $XDG_CONFIG_HOME (else ~/.config) joined with the app identifier; the
// current directory when no home can be found.
std::filesystem::path config_dir();
// ~/tovira-modelos/datos
std::filesystem::path default_data_dir();
// $TMPDIR, else /tmp
std::filesystem::path temp_dir();
// The folder holding the running executable; empty when it cannot be read.
std::filesystem::path program_folder();

}  // namespace tovira::platform
