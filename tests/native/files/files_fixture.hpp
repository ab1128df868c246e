/*
 * Sets up temporary folders for the file-service tests and gives them helpers to catch a command's
 * error text and to set or read a file's time. Each test gets its own tree, and passes root() and
 * sometimes copies to the functions under test.
 */
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/files/file_service.hpp"
#include "core/host/command_error.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {

namespace fs = std::filesystem;

// A working folder with a neighbour outside it, and a copies folder.
class FilesTest : public ::testing::Test {
 protected:
  // Declared first because the paths below are built from it, and members are initialised in
  // declaration order.
  TempDir tmp;
  fs::path work = tmp / "trabajo";
  fs::path outside = tmp / "fuera";
  // SetUp leaves this folder uncreated, so a test can tell whether a write made it.
  fs::path copies = tmp / "datos" / "copias";

  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(outside);
  }

  std::string root() const { return work.string(); }
};

// The message of the CommandError that `action` throws, or "" when it
// throws nothing.
template <typename Action>
std::string failure_of(Action action) {
  try {
    action();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

// A failed ASSERT here returns from this helper only; the calling test goes on.
inline void set_modified(const fs::path& file, std::chrono::system_clock::time_point when) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  timespec moment{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  timespec times[2] = {moment, moment};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// Uses lstat, so a symlink reports its own time.
inline std::chrono::system_clock::time_point modified(const fs::path& file) {
  struct stat info {};
  ::lstat(file.c_str(), &info);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

inline constexpr const char* kLeaves = "Esa ruta sale de la carpeta de trabajo";
inline constexpr const char* kProtected = "Ese archivo está protegido: Tovira no lo abre";

}  // namespace tovira::test
