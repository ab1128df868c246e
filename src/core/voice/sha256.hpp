#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace tovira {

// SHA-256 fed piece by piece, so a download is checked as it is written.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // Lower-case hex of everything fed so far; ends the hashing.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Hex texts compared without regard to letter case.
bool same_digest(std::string_view a, std::string_view b);

}  // namespace tovira
