// A parsed content value (the JSON data model), so the game and the field registry read
// content without seeing the JSON library.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sk {

class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<Value>;
  // Keys keep file order so errors and loading follow what the author wrote.
  using Object = std::vector<std::pair<std::string, Value>>;

  Value() = default;
  static Value FromBool(bool b) { Value v; v.kind_ = Kind::Bool; v.b_ = b; return v; }
  static Value FromNumber(double d, bool isInteger) {
    Value v; v.kind_ = Kind::Number; v.d_ = d; v.integer_ = isInteger; return v;
  }
  static Value FromString(std::string s) { Value v; v.kind_ = Kind::String; v.s_ = std::move(s); return v; }
  static Value FromArray(Array a) { Value v; v.kind_ = Kind::Array; v.a_ = std::move(a); return v; }
  static Value FromObject(Object o) { Value v; v.kind_ = Kind::Object; v.o_ = std::move(o); return v; }

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsBool() const { return kind_ == Kind::Bool; }
  bool IsNumber() const { return kind_ == Kind::Number; }
  bool IsInteger() const { return kind_ == Kind::Number && integer_; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsArray() const { return kind_ == Kind::Array; }
  bool IsObject() const { return kind_ == Kind::Object; }

  bool AsBool() const { return b_; }
  double AsNumber() const { return d_; }
  const std::string& AsString() const { return s_; }
  const Array& AsArray() const { return a_; }
  const Object& AsObject() const { return o_; }

  // Member lookup on an object; nullptr when absent or not an object.
  const Value* Find(const std::string& key) const;

  static const char* KindName(Kind k);
  const char* KindName() const { return KindName(kind_); }

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  bool integer_ = false;
  double d_ = 0;
  std::string s_;
  Array a_;
  Object o_;
};

// Parses JSON text. On failure returns false and fills `error` with a message that names the
// line and column.
bool ParseJson(const std::string& text, Value& out, std::string& error);
// Reads and parses a file; errors name the file.
bool LoadJsonFile(const std::string& path, Value& out, std::string& error);
// Serialises a value (compact).
std::string ToJson(const Value& v);

}  // namespace sk
