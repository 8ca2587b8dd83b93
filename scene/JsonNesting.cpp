#include "scene/JsonNesting.h"

#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

using nlohmann::json;

// A pass over the document that builds nothing and only counts how deep it goes. It stops at the
// first syntax error without reporting it: the parse that follows reports it with the library's
// own exception, at the same place.
class NestingCounter : public nlohmann::json_sax<json> {
public:
  explicit NestingCounter(const std::string& prefix) : prefix(prefix) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) override {
    return false;
  }

private:
  bool enter() {
    if (++depth > kMaxJsonNesting) {
      throw std::runtime_error(prefix + "nested deeper than " + std::to_string(kMaxJsonNesting) +
                               " levels");
    }
    return true;
  }
  bool leave() {
    --depth;
    return true;
  }

  const std::string& prefix;
  std::size_t depth = 0;
};

} // namespace

json parseWithNestingLimit(std::istream& in, const std::string& prefix) {
  // Both passes read the same bytes, so the text is read once into memory.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  NestingCounter counter(prefix);
  // Not strict: like stream extraction, the pass ends after the first complete value.
  json::sax_parse(text, &counter, json::input_format_t::json, false);
  std::istringstream stream(text);
  json root;
  stream >> root;
  return root;
}
