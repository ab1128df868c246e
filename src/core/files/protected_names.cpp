/*
 * Judges a single name, not a path, by lower-casing it once and comparing it with three tables:
 * whole names, beginnings and endings. The table entries must be lower-case themselves, or they
 * would never match.
 */
#include "core/files/protected_names.hpp"

#include <array>
#include <string>

#include "core/text/text_case.hpp"

namespace tovira {
namespace {

constexpr std::array<std::string_view, 3> kExact = {".env", ".git", "node_modules"};
// The final dot in ".env." lets ".environment" through; "id_rsa" has none, so "id_rsa.pub" is
// caught too.
constexpr std::array<std::string_view, 2> kPrefixes = {".env.", "id_rsa"};
constexpr std::array<std::string_view, 5> kSuffixes = {".pem", ".key", ".pfx", ".p12", ".kdbx"};

}  // namespace

bool is_protected_name(std::string_view name) {
  std::string lower = lower_case(name);
  std::string_view view = lower;
  for (std::string_view exact : kExact) {
    if (view == exact) return true;
  }
  for (std::string_view prefix : kPrefixes) {
    if (view.starts_with(prefix)) return true;
  }
  for (std::string_view suffix : kSuffixes) {
    if (view.ends_with(suffix)) return true;
  }
  return false;
}

}  // namespace tovira
