// Reads a settings file of content/ strictly, the way the scene loader reads a scene: a key
// the reader does not ask for, a value of the wrong shape or out of its range, or a required
// key that is missing is an error naming the file and the JSON path of the value
// ("content/render/materials.json: materials.fire.blend: ..."). A damaged file then stops the
// start with its place instead of drawing, playing or binding nothing.
//
// Used by the platform's own files (render, audio, input), which are read once at start-up
// into typed settings; nothing here runs per frame.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace sk {

class StrictReader {
 public:
  // Reads and parses `path`; false with the file named (and the line and column of bad JSON).
  bool Load(const std::string& path, std::string& error);
  const Value& root() const { return root_; }
  const std::string& file() const { return file_; }

  // The first fault found, "FILE: PATH: what"; empty while none.
  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }
  // Keeps the first fault only: later ones are often its consequences.
  bool Fail(std::string_view where, const std::string& what);

  // `v` is an object whose keys are all among `required` and `optional`, and has every
  // required one.
  bool Object(const Value& v, std::string_view where, std::initializer_list<std::string_view> required,
              std::initializer_list<std::string_view> optional = {});
  // An object whose members are read by the caller (a table of named entries).
  bool Table(const Value& v, std::string_view where);
  bool Array(const Value& v, std::string_view where, size_t minSize = 0, size_t maxSize = size_t(-1));

  // Members read when present: `out` keeps its default when the key is absent. Ranges are
  // inclusive.
  bool Number(const Value& obj, std::string_view where, std::string_view key, float& out, double lo, double hi);
  bool Integer(const Value& obj, std::string_view where, std::string_view key, int& out, int lo, int hi);
  bool Bool(const Value& obj, std::string_view where, std::string_view key, bool& out);
  bool String(const Value& obj, std::string_view where, std::string_view key, std::string& out);
  // Three numbers, [x, y, z], each within lo..hi.
  bool Vec3(const Value& obj, std::string_view where, std::string_view key, float (&out)[3], double lo, double hi);
  // A string that is one of `names`; `out` is its index.
  bool OneOf(const Value& obj, std::string_view where, std::string_view key, const std::vector<std::string_view>& names,
             int& out);

  // The plain forms of the above, on a value rather than an object's member.
  bool NumberValue(const Value& v, std::string_view where, float& out, double lo, double hi);
  bool Vec3Value(const Value& v, std::string_view where, float (&out)[3], double lo, double hi);
  bool StringValue(const Value& v, std::string_view where, std::string& out);

  // "a.b" from "a" and "b" (or "b" alone at the top).
  static std::string Join(std::string_view where, std::string_view key);
  static std::string Index(std::string_view where, size_t i);

 private:
  const Value* Member(const Value& obj, std::string_view key) const;
  std::string file_;
  Value root_;
  std::string error_;
};

}  // namespace sk
