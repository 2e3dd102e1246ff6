#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvella::json {

// The one JSON text form the program writes: no white space, members of
// untyped objects in ascending byte order of their keys, integers in
// decimal, doubles in their shortest round-trip form with a fraction or an
// exponent ("100.0"), non-finite doubles as null, U+007F and non-ASCII raw.
void write_value(std::string& out, const nlohmann::json& value);
void write_string(std::string& out, std::string_view utf8);
void write_double(std::string& out, double value);

// The shortest text that reads back as `value`, always with a '.' or an
// exponent. Non-finite values give "NaN", "inf" or "-inf".
std::string format_double(double value);

std::string to_compact(const nlohmann::json& value);

// Writes a declared record member by member, in the order of the calls.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out);
  ObjectWriter& member(std::string_view key, const nlohmann::json& value);
  ObjectWriter& member_string(std::string_view key, std::string_view value);
  ObjectWriter& member_raw(std::string_view key, std::string_view json_text);
  void finish();

 private:
  void key(std::string_view key);
  std::string& out_;
  bool first_ = true;
};

}  // namespace corvella::json
