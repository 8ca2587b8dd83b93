#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

// Far deeper than any of the program's files; copying or converting a value recurses once per
// level, so a hostile file nested a million levels deep would otherwise overflow the stack.
inline constexpr std::size_t kMaxJsonNesting = 64;

// The library's own DOM builder, refusing to open one level too many. The error message is the
// given prefix followed by "nested deeper than 64 levels".
class NestingLimitedParser : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

public:
  NestingLimitedParser(nlohmann::json& result, std::string prefix)
      : Base(result, true), prefix(std::move(prefix)) {}

  bool start_object(std::size_t elements) {
    enter();
    return Base::start_object(elements);
  }
  bool end_object() {
    --depth;
    return Base::end_object();
  }
  bool start_array(std::size_t elements) {
    enter();
    return Base::start_array(elements);
  }
  bool end_array() {
    --depth;
    return Base::end_array();
  }

private:
  void enter() {
    if (++depth > kMaxJsonNesting) {
      throw std::runtime_error(prefix + "nested deeper than " + std::to_string(kMaxJsonNesting) +
                               " levels");
    }
  }

  std::string prefix;
  std::size_t depth = 0;
};
