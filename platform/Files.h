#pragma once

#include <string>

// Files are read only when they are regular files: a directory "opens" and then fails, and a
// pipe or a device would block or never end.
bool isRegularFile(const std::string& path);
