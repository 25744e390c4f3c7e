/*
 * Converts between JSON text and Value trees, so that callers never handle the JSON library's
 * types. For reading, the library's event parser drives Builder, which assembles the tree on a
 * stack of open containers; ParseJson then hands over the finished root or turns the failure into
 * a message with a position. LoadJsonFile adds file reading and puts the path before the message.
 * Writing goes the other way, through a recursive copy into the library's own type.
 */
#include "platform/core/value.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sk {

// Scans the members in order. A member whose value is null is still found, so a null pointer means
// absent and not a JSON null.
const Value* Value::Find(const std::string& key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (auto& [k, v] : o_)
    if (k == key) return &v;
  return nullptr;
}

const char* Value::KindName(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Number: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "?";
}

namespace {

// nlohmann's ordered parse keeps key order through the sax interface; a small handler builds
// our tree directly.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string error;

  bool null() override { return Put(Value()); }
  bool boolean(bool v) override { return Put(Value::FromBool(v)); }
  // Negative whole numbers arrive here and the others in number_unsigned; both are marked as
  // integers. 3.0 goes to number_float and is not, so a check with IsInteger refuses it. Storage
  // is a double, exact up to 2^53.
  bool number_integer(number_integer_t v) override { return Put(Value::FromNumber(double(v), true)); }
  bool number_unsigned(number_unsigned_t v) override { return Put(Value::FromNumber(double(v), true)); }
  bool number_float(number_float_t v, const string_t&) override { return Put(Value::FromNumber(v, false)); }
  bool string(string_t& v) override { return Put(Value::FromString(v)); }
  bool binary(binary_t&) override { return Put(Value()); }
  bool start_object(std::size_t) override { stack_.push_back({true, {}, {}, {}}); return true; }
  bool key(string_t& k) override { stack_.back().key = k; return true; }
  bool end_object() override {
    // The frame is popped before Put, so the finished container lands in its parent, or becomes
    // the root when none is left.
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    return Put(Value::FromObject(std::move(f.obj)));
  }
  bool start_array(std::size_t) override { stack_.push_back({false, {}, {}, {}}); return true; }
  bool end_array() override {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    return Put(Value::FromArray(std::move(f.arr)));
  }
  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) override {
    std::ostringstream o;
    o << "bad JSON at byte " << pos << ": " << ex.what();
    error = o.str();
    return false;
  }

 private:
  // One container still being read. `key` holds the latest member name until its value is
  // complete, and only one of `obj` and `arr` is used.
  struct Frame {
    bool isObject;
    std::string key;
    Value::Object obj;
    Value::Array arr;
  };
  std::vector<Frame> stack_;
  // Every finished value passes through here. For {"a":[1,2]}, 1 and 2 go into the array's frame,
  // the closed array is stored under "a", and the closed object becomes the root. Returning false
  // makes the parser stop.
  bool Put(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
    } else if (stack_.back().isObject) {
      for (auto& [k, _] : stack_.back().obj)
        if (k == stack_.back().key) {
          error = "duplicate key \"" + k + "\"";
          return false;
        }
      stack_.back().obj.emplace_back(stack_.back().key, std::move(v));
    } else {
      stack_.back().arr.push_back(std::move(v));
    }
    return true;
  }
};

// Turns a byte offset into "line L, column C" for people reading the error.
std::string Where(const std::string& text, std::size_t pos) {
  int line = 1, col = 1;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
    if (text[i] == '\n') { ++line; col = 1; } else { ++col; }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// Objects become the library's default type, which sorts its keys, so the output is in key order
// and not in file order.
nlohmann::json ToNl(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Bool: return v.AsBool();
    case Value::Kind::Number:
      if (v.IsInteger()) return static_cast<int64_t>(v.AsNumber());
      return v.AsNumber();
    case Value::Kind::String: return v.AsString();
    case Value::Kind::Array: {
      nlohmann::json a = nlohmann::json::array();
      for (auto& e : v.AsArray()) a.push_back(ToNl(e));
      return a;
    }
    case Value::Kind::Object: {
      nlohmann::ordered_json o = nlohmann::ordered_json::object();
      nlohmann::json r = nlohmann::json::object();
      for (auto& [k, e] : v.AsObject()) r[k] = ToNl(e);
      return r;
    }
  }
  return nullptr;
}

}  // namespace

// `out` is assigned only on success, so a failed parse leaves the caller's value as it was.
bool ParseJson(const std::string& text, Value& out, std::string& error) {
  Builder b;
  bool ok = nlohmann::json::sax_parse(text, &b);
  if (!ok) {
    // The byte offset is inside the message; find it again for a line/column.
    std::size_t pos = 0;
    auto at = b.error.find("at byte ");
    // Skips the eight characters of "at byte "; stoul then reads digits up to the colon.
    if (at != std::string::npos) pos = std::stoul(b.error.substr(at + 8));
    error = b.error.empty() ? "bad JSON" : "bad JSON (" + Where(text, pos) + "): " +
                                               b.error.substr(b.error.find(": ") + 2);
    return false;
  }
  out = std::move(b.root);
  return true;
}

bool LoadJsonFile(const std::string& path, Value& out, std::string& error) {
  // Binary mode keeps line endings untranslated, so byte offsets in errors match the file on disk.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open file";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string e;
  if (!ParseJson(ss.str(), out, e)) {
    error = path + ": " + e;
    return false;
  }
  return true;
}

std::string ToJson(const Value& v) { return ToNl(v).dump(); }

}  // namespace sk
