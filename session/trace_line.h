// One line of the simulator's trace (JSON), written as it is made.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sk {

// A trace line written field by field, the text nlohmann's dump gives for the same object
// (keys in order, no spaces, its own shortest form of a double, its escapes), without building
// the object: a match writes thousands of lines, mostly damage, and building the object cost
// ten times writing the line.
class TraceLine {
 public:
  explicit TraceLine(double t) : line_("{\"t\":") { Number(t); }
  TraceLine& Field(const char* key, std::string_view text) {
    Key(key);
    String(text);
    return *this;
  }
  // A literal would take the bool overload (a pointer converts to bool before a view).
  TraceLine& Field(const char* key, const char* text) { return Field(key, std::string_view(text)); }
  TraceLine& Field(const char* key, int v) {
    Key(key);
    line_ += std::to_string(v);
    return *this;
  }
  TraceLine& Field(const char* key, double v) {
    Key(key);
    Number(v);
    return *this;
  }
  TraceLine& Field(const char* key, bool v) {
    Key(key);
    line_ += v ? "true" : "false";
    return *this;
  }
  TraceLine& Field(const char* key, double x, double y, double z) {
    Key(key);
    line_ += '[';
    Number(x);
    line_ += ',';
    Number(y);
    line_ += ',';
    Number(z);
    line_ += ']';
    return *this;
  }
  std::string Done() {
    line_ += '}';
    return std::move(line_);
  }

 private:
  void Key(const char* key) {
    line_ += ",\"";
    line_ += key;
    line_ += "\":";
  }
  void Number(double v) {
    if (!std::isfinite(v)) {
      line_ += "null";
      return;
    }
    char buf[64];
    line_.append(buf, nlohmann::detail::to_chars(buf, buf + sizeof buf, v));
  }
  // Plain printable ASCII is written as it stands, a quote or backslash escaped; anything
  // else (control characters, UTF-8) goes through nlohmann's own escaping.
  void String(std::string_view text) {
    for (char ch : text)
      if (ch < 0x20 || ch > 0x7e) {
        line_ += nlohmann::ordered_json(std::string(text)).dump();
        return;
      }
    line_ += '"';
    for (char ch : text) {
      if (ch == '"' || ch == '\\') line_ += '\\';
      line_ += ch;
    }
    line_ += '"';
  }
  std::string line_;
};

}  // namespace sk
