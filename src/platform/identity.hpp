/*
 * Constants naming the app; config_dir() uses kIdentifier as its folder name, so changing it moves
 * that folder.
 */
#pragma once

namespace tovira::identity {

inline constexpr const char* kProductName = "Tovira";
inline constexpr const char* kVersion = "1.1.0";
inline constexpr const char* kIdentifier = "co.tovira.modelos";

}  // namespace tovira::identity
