/*
 * Builds the folders, options and environment that isolate one bridge run, plus test data with
 * known content. Everything hangs from one temporary root, so the paths given to the bridge and
 * those a test inspects agree.
 */
#include "voice_setup.hpp"

#include <openssl/evp.h>

#include <random>

namespace tovira::test {

std::vector<std::string> VoiceSetup::options(const std::vector<std::string>& extra) const {
  // Only the temporary folder is made here; the data folder is left absent so that tests can see
  // whether the bridge creates it.
  std::filesystem::create_directories(temp());
  std::vector<std::string> all{"--config-dir",       (root_ / "config").string(),
                               "--default-data-dir", data().string(),
                               "--temp-dir",         temp().string()};
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

std::map<std::string, std::string> VoiceSetup::environment(const std::string& first_path) const {
  std::string path = "/usr/bin:/bin";
  // In front, so an engine placed there is found before the system folders are searched.
  if (!first_path.empty()) path = first_path + ":" + path;
  // Downloads honour the system proxy; loopback must never go through one.
  return {{"PATH", path}, {"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
}

void VoiceSetup::install_engine(const std::string& script) const {
  write_script(voz() / "bin" / "whisper-cli", script);
}

std::string sha256_of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits with a leading zero, so byte 10 becomes "0a" and a digest always has 64
    // characters.
    snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string noise(size_t size, unsigned seed) {
  // This generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
  // run.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

std::vector<std::string> names_starting(const std::filesystem::path& folder,
                                        const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace tovira::test
