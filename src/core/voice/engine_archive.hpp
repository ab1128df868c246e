#pragma once
#include <filesystem>

namespace tovira {

// Unpacks a zip or tar archive into folder, which must exist. Refuses the
// whole archive, before writing anything, when an entry names an absolute
// path, contains "..", is neither a file, a folder nor a link, or is a link
// that points outside folder; an entry that would be written through a link
// is refused when met. Returns false on any refusal or read/write failure.
bool unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace tovira
