#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Files are read only when they are regular files: a directory "opens" and then fails, and a
// pipe or a device would block or never end.
bool isRegularFile(const std::string& path);

// Writes data to a new file beside file, flushes it to the disk and renames it over file, so a
// reader sees the old contents or the new, never a part. Empty on success, else the reason.
std::string replaceFile(const std::filesystem::path& file, const std::vector<char>& data);
