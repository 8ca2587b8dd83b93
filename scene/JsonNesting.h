#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <istream>
#include <string>

// Far deeper than any of the program's files; copying or converting a value recurses once per
// level, so a hostile file nested a million levels deep would otherwise overflow the stack.
inline constexpr std::size_t kMaxJsonNesting = 64;

// Reads one JSON value from the stream as stream extraction does (the library's parse errors,
// text after the value left unread), but refuses a value nested deeper than kMaxJsonNesting
// levels with the message prefix + "nested deeper than 64 levels".
nlohmann::json parseWithNestingLimit(std::istream& in, const std::string& prefix);
