#pragma once
// Replacing a file's whole content so that a crash, a power cut or a full disk
// leaves either the old file or the new one, never a mix, and so that the
// file keeps its permission bits and, when it is reached through a symbolic
// link, stays behind that link.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace korva {

// The file a path names once every symbolic link in its last part is followed
// (the path itself when it is not a link). A dangling link gives the path the
// link points to.
std::filesystem::path followLinks(const std::filesystem::path& path, std::error_code& ec);

// Whether the user may change the file or folder at `path`. One with no write
// permission bit at all counts as read-only even for the superuser, as a
// file marked read-only does on the operator's desk.
std::error_code checkWritable(const std::filesystem::path& path);

// Writes `bytes` to a new file with a unique name beside `file`, flushes it
// to the disk, renames it over `file` and flushes the folder. An existing
// file must be writable; its permission bits (and owner, where the system
// allows) carry over. `file` must not be a symbolic link (see followLinks).
std::error_code replaceFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace korva
