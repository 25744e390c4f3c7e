/*
 * Checks parsed JSON against what the caller expects and names the place of the first thing wrong.
 * Load comes first, then Object, Table or Array to settle the shape, then the typed readers for
 * the values. A typed reader given a key treats its absence as success and leaves the output
 * alone, so the caller's default stands; a key that must be there belongs in Object's required
 * list. Failures go through Fail, which records the message and returns false.
 */
#include "platform/core/strict_reader.h"

#include <algorithm>
#include <cmath>

#include "platform/core/content.h"

namespace sk {

// Clearing the old message lets one reader serve several files. A file that cannot be loaded is
// reported through the caller's error and not through the stored one.
bool StrictReader::Load(const std::string& path, std::string& error) {
  file_ = path;
  error_.clear();
  if (!LoadJsonFile(path, root_, error)) return false;
  return true;
}

// Only the first failure is kept, as later ones may just follow from it. A missing width in the
// third map of a.json reads "a.json: maps[2].width: missing".
bool StrictReader::Fail(std::string_view where, const std::string& what) {
  if (error_.empty()) error_ = file_ + ": " + (where.empty() ? std::string("(top)") : std::string(where)) + ": " + what;
  return false;
}

// At the top level the key stands alone, without a leading dot.
std::string StrictReader::Join(std::string_view where, std::string_view key) {
  return where.empty() ? std::string(key) : std::string(where) + "." + std::string(key);
}

std::string StrictReader::Index(std::string_view where, size_t i) {
  return std::string(where) + "[" + std::to_string(i) + "]";
}

// A value that is not an object looks the same as a missing key, so the typed readers would pass
// it silently. Check the shape with Object or Table first.
const Value* StrictReader::Member(const Value& obj, std::string_view key) const {
  if (!obj.IsObject()) return nullptr;
  for (const auto& [k, v] : obj.AsObject())
    if (k == key) return &v;
  return nullptr;
}

bool StrictReader::Object(const Value& v, std::string_view where, std::initializer_list<std::string_view> required,
                          std::initializer_list<std::string_view> optional) {
  if (!v.IsObject()) return Fail(where, std::string("expected an object, got ") + v.KindName());
  // Runs before the search for missing keys, so a misspelt required key is reported as unknown,
  // with the known names beside it.
  for (const auto& [k, _] : v.AsObject()) {
    bool known = std::find(required.begin(), required.end(), k) != required.end() ||
                 std::find(optional.begin(), optional.end(), k) != optional.end();
    if (!known) {
      std::string list;
      for (auto l : {required, optional})
        for (std::string_view n : l) list += (list.empty() ? "" : ", ") + std::string(n);
      return Fail(Join(where, k), "unknown key (known: " + list + ")");
    }
  }
  // Only presence is tested; the type is left to the reader of that key.
  for (std::string_view k : required)
    if (!Member(v, k)) return Fail(Join(where, k), "missing");
  return true;
}

// For objects whose keys are data, such as names: any key is accepted, and the caller walks them.
bool StrictReader::Table(const Value& v, std::string_view where) {
  if (!v.IsObject()) return Fail(where, std::string("expected an object, got ") + v.KindName());
  return true;
}

bool StrictReader::Array(const Value& v, std::string_view where, size_t minSize, size_t maxSize) {
  if (!v.IsArray()) return Fail(where, std::string("expected an array, got ") + v.KindName());
  size_t n = v.AsArray().size();
  if (n < minSize || n > maxSize) {
    // An exact size reads "3", an open range "at least 1" and a closed one "2 to 5". The largest
    // size_t as maxSize means no upper limit.
    std::string want = minSize == maxSize ? std::to_string(minSize)
                       : maxSize == size_t(-1) ? "at least " + std::to_string(minSize)
                                                : std::to_string(minSize) + " to " + std::to_string(maxSize);
    return Fail(where, "expected " + want + " entries, got " + std::to_string(n));
  }
  return true;
}

bool StrictReader::NumberValue(const Value& v, std::string_view where, float& out, double lo, double hi) {
  if (!v.IsNumber()) return Fail(where, std::string("expected a number, got ") + v.KindName());
  double d = v.AsNumber();
  // Written as a negated "inside" test so that NaN, which fails every comparison, is refused too.
  // Both limits are allowed, and the test is made on the double before narrowing.
  if (!(d >= lo && d <= hi))
    return Fail(where, ContentNumberText(d) + " is outside " + ContentNumberText(lo) + " to " + ContentNumberText(hi));
  out = float(d);
  return true;
}

bool StrictReader::Number(const Value& obj, std::string_view where, std::string_view key, float& out, double lo,
                          double hi) {
  const Value* v = Member(obj, key);
  // The path is joined only when the key is present.
  return !v || NumberValue(*v, Join(where, key), out, lo, hi);
}

bool StrictReader::Integer(const Value& obj, std::string_view where, std::string_view key, int& out, int lo, int hi) {
  const Value* v = Member(obj, key);
  if (!v) return true;
  if (!v->IsInteger()) return Fail(Join(where, key), std::string("expected a whole number, got ") + v->KindName());
  double d = v->AsNumber();
  if (d < lo || d > hi)
    return Fail(Join(where, key), ContentNumberText(d) + " is outside " + std::to_string(lo) + " to " + std::to_string(hi));
  // The limits are ints, so a value that passed them fits the cast.
  out = int(d);
  return true;
}

bool StrictReader::Bool(const Value& obj, std::string_view where, std::string_view key, bool& out) {
  const Value* v = Member(obj, key);
  if (!v) return true;
  if (!v->IsBool()) return Fail(Join(where, key), std::string("expected true or false, got ") + v->KindName());
  out = v->AsBool();
  return true;
}

bool StrictReader::StringValue(const Value& v, std::string_view where, std::string& out) {
  if (!v.IsString()) return Fail(where, std::string("expected a string, got ") + v.KindName());
  out = v.AsString();
  return true;
}

bool StrictReader::String(const Value& obj, std::string_view where, std::string_view key, std::string& out) {
  const Value* v = Member(obj, key);
  return !v || StringValue(*v, Join(where, key), out);
}

bool StrictReader::Vec3Value(const Value& v, std::string_view where, float (&out)[3], double lo, double hi) {
  if (!v.IsArray() || v.AsArray().size() != 3) return Fail(where, "expected three numbers [x, y, z]");
  // Read aside first, so the output is never half written: [1, "a", 3] fails at index 1 and leaves
  // all three old numbers.
  float r[3];
  for (size_t i = 0; i < 3; ++i)
    if (!NumberValue(v.AsArray()[i], Index(where, i), r[i], lo, hi)) return false;
  std::copy(r, r + 3, out);
  return true;
}

bool StrictReader::Vec3(const Value& obj, std::string_view where, std::string_view key, float (&out)[3], double lo,
                        double hi) {
  const Value* v = Member(obj, key);
  return !v || Vec3Value(*v, Join(where, key), out, lo, hi);
}

// Gives the position of the matching name, so the order of the names must agree with the numbering
// the caller uses. The comparison is exact, including case.
bool StrictReader::OneOf(const Value& obj, std::string_view where, std::string_view key,
                         const std::vector<std::string_view>& names, int& out) {
  const Value* v = Member(obj, key);
  if (!v) return true;
  std::string s;
  if (!StringValue(*v, Join(where, key), s)) return false;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) {
      out = int(i);
      return true;
    }
  // Blank names are left out of the message but keep their place in the numbering: with "low", a
  // blank and "high", "high" gives 2.
  std::string list;
  for (std::string_view n : names)
    if (!n.empty()) list += (list.empty() ? "" : ", ") + std::string(n);
  return Fail(Join(where, key), "\"" + s + "\" is not one of " + list);
}

}  // namespace sk
