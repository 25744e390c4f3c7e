// The field registry: each component type lists its content fields once, so the loader can
// fill them and reject an unknown field, a wrong type or a dangling reference with the file
// and the path of the value.
//
//   struct Door : Component {
//     float speed = 2;           // m/s
//     ObjRef hinge;
//     static void Describe(Fields<Door>& f) { f("speed", &Door::speed)("hinge", &Door::hinge); }
//   };
//   registry.Add<Door>("Door");
//
// Reference syntax in content: "#Path/To/Object" names an object of the same file (in a
// template, "#." is the template's root and paths start below it); "@heroes/Medic" names a
// template; sprites and clips are their plain resource paths. null means none.
#pragma once

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/resources.h"
#include "platform/core/value.h"

namespace sk {

class FieldReader {
 public:
  FieldReader(Resources& res, std::string where) : res_(res), where_(std::move(where)) {}

  void Fail(const std::string& msg) { errors_.push_back(where_ + ": " + msg); }
  bool ok() const { return errors_.empty(); }
  const std::vector<std::string>& errors() const { return errors_; }
  void SetWhere(std::string w) { where_ = std::move(w); }
  const std::string& where() const { return where_; }

  Resources& resources() { return res_; }
  const sk::Template* TemplateAt(const std::string& path);
  const Sprite* SpriteAt(const std::string& path);
  const AudioClip* ClipAt(const std::string& path);
  // Resolves "#path" after the whole tree exists; fails there when the path names nothing.
  void Defer(const std::string& path, std::function<bool(SceneObject*)> set, std::string what);

  struct Pending {
    std::string path, where, what;
    std::function<bool(SceneObject*)> set;
  };
  std::vector<Pending>& pending() { return pending_; }

 private:
  Resources& res_;
  std::string where_;
  std::vector<std::string> errors_;
  std::vector<Pending> pending_;
};

// No value of this game comes near a million (metres, seconds, health, degrees, pixels): a
// number beyond it is a slip of the keyboard, and one that does not fit its field would turn
// into infinity.
inline constexpr double kContentNumberLimit = 1e6;
std::string ContentNumberText(double v);

// Reads one field type. Specialise for new field types.
template <class M, class Enable = void>
struct FieldCodec;

template <>
struct FieldCodec<bool> {
  static void Read(bool& f, const Value& v, FieldReader& r) {
    if (!v.IsBool()) return r.Fail(std::string("expected a boolean, got ") + v.KindName());
    f = v.AsBool();
  }
};

template <class M>
struct FieldCodec<M, std::enable_if_t<std::is_integral_v<M> && !std::is_same_v<M, bool>>> {
  static void Read(M& f, const Value& v, FieldReader& r) {
    if (!v.IsInteger()) return r.Fail(std::string("expected an integer, got ") + v.KindName());
    double d = v.AsNumber();
    if (d < double(std::numeric_limits<M>::min()) || d > double(std::numeric_limits<M>::max()))
      return r.Fail("integer " + ContentNumberText(d) + " out of range");
    f = static_cast<M>(d);
  }
};

template <class M>
struct FieldCodec<M, std::enable_if_t<std::is_floating_point_v<M>>> {
  static void Read(M& f, const Value& v, FieldReader& r) {
    if (!v.IsNumber()) return r.Fail(std::string("expected a number, got ") + v.KindName());
    double d = v.AsNumber();
    if (!(d >= -kContentNumberLimit && d <= kContentNumberLimit))
      return r.Fail("number " + ContentNumberText(d) + " is beyond the content limit of -1000000 to 1000000");
    f = static_cast<M>(d);
  }
};

// The sensible span of a tuning value, checked at load on top of its type's own range.
struct Span {
  double lo, hi;
};

template <>
struct FieldCodec<std::string> {
  static void Read(std::string& f, const Value& v, FieldReader& r) {
    if (!v.IsString()) return r.Fail(std::string("expected a string, got ") + v.KindName());
    f = v.AsString();
  }
};

void ReadVec3(Vec3& f, const Value& v, FieldReader& r);
template <>
struct FieldCodec<Vec3> {
  static void Read(Vec3& f, const Value& v, FieldReader& r) { ReadVec3(f, v, r); }
};
template <>
struct FieldCodec<Vec2> {
  static void Read(Vec2& f, const Value& v, FieldReader& r) {
    if (!v.IsArray() || v.AsArray().size() != 2 || !v.AsArray()[0].IsNumber() ||
        !v.AsArray()[1].IsNumber())
      return r.Fail("expected [x, y]");
    f = {float(v.AsArray()[0].AsNumber()), float(v.AsArray()[1].AsNumber())};
  }
};
// Rotations are written as Euler angles in degrees [pitch, yaw, roll].
template <>
struct FieldCodec<Quat> {
  static void Read(Quat& f, const Value& v, FieldReader& r) {
    Vec3 e;
    ReadVec3(e, v, r);
    f = Quat::Euler(e);
  }
};

// A colour as [r, g, b] or [r, g, b, a], components 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};
template <>
struct FieldCodec<Color> {
  static void Read(Color& f, const Value& v, FieldReader& r);
};

template <class E>
struct FieldCodec<std::vector<E>> {
  static void Read(std::vector<E>& f, const Value& v, FieldReader& r) {
    if (!v.IsArray()) return r.Fail(std::string("expected an array, got ") + v.KindName());
    f.clear();
    f.resize(v.AsArray().size());
    std::string base = r.where();
    for (size_t i = 0; i < v.AsArray().size(); ++i) {
      r.SetWhere(base + "/" + std::to_string(i));
      FieldCodec<E>::Read(f[i], v.AsArray()[i], r);
    }
    r.SetWhere(base);
  }
};

template <class E, size_t N>
struct FieldCodec<std::array<E, N>> {
  static void Read(std::array<E, N>& f, const Value& v, FieldReader& r) {
    if (!v.IsArray() || v.AsArray().size() != N)
      return r.Fail("expected an array of " + std::to_string(N) + " values");
    std::string base = r.where();
    for (size_t i = 0; i < N; ++i) {
      r.SetWhere(base + "/" + std::to_string(i));
      FieldCodec<E>::Read(f[i], v.AsArray()[i], r);
    }
    r.SetWhere(base);
  }
};

// A template reference ("@path").
struct TemplateRef {
  const Template* tmpl = nullptr;
  explicit operator bool() const { return tmpl != nullptr; }
};
template <>
struct FieldCodec<TemplateRef> {
  static void Read(TemplateRef& f, const Value& v, FieldReader& r);
};
template <>
struct FieldCodec<const Sprite*> {
  static void Read(const Sprite*& f, const Value& v, FieldReader& r);
};
template <>
struct FieldCodec<const AudioClip*> {
  static void Read(const AudioClip*& f, const Value& v, FieldReader& r);
};

bool ReadRefPath(const Value& v, FieldReader& r, std::string& path);

template <>
struct FieldCodec<ObjRef> {
  static void Read(ObjRef& f, const Value& v, FieldReader& r) {
    std::string path;
    if (!ReadRefPath(v, r, path)) return;
    if (path.empty()) { f = nullptr; return; }
    r.Defer(path, [&f](SceneObject* o) { f = o; return true; }, "object");
  }
};

template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static void Read(Ref<T>& f, const Value& v, FieldReader& r) {
    std::string path;
    if (!ReadRefPath(v, r, path)) return;
    if (path.empty()) { f = nullptr; return; }
    r.Defer(path, [&f](SceneObject* o) {
      T* c = o->Get<T>();
      f = c;
      return c != nullptr;
    }, "component of the field's type");
  }
};

struct FieldInfo {
  std::string name;
  std::function<void(Component&, const Value&, FieldReader&)> read;
};

struct TypeInfo {
  std::string name;
  std::function<std::unique_ptr<Component>()> make;
  std::vector<FieldInfo> fields;
  const FieldInfo* Field(const std::string& n) const {
    for (auto& f : fields)
      if (f.name == n) return &f;
    return nullptr;
  }
};

template <class T>
class Fields {
 public:
  explicit Fields(TypeInfo& t) : t_(t) {}
  template <class M, class Owner>
  Fields& operator()(std::string name, M Owner::*member) {
    static_assert(std::is_base_of_v<Owner, T>);
    t_.fields.push_back({std::move(name), [member](Component& c, const Value& v, FieldReader& r) {
                           FieldCodec<M>::Read(static_cast<T&>(c).*member, v, r);
                         }});
    return *this;
  }
  // A field whose value names something outside the file (a controller, a table): `check`
  // returns what is wrong with it, or an empty text, and the field is set only when it is good.
  template <class M, class Owner>
  Fields& operator()(std::string name, M Owner::*member, std::string (*check)(const M&, FieldReader&)) {
    static_assert(std::is_base_of_v<Owner, T>);
    t_.fields.push_back({std::move(name), [member, check](Component& c, const Value& v, FieldReader& r) {
                           size_t before = r.errors().size();
                           M value{};
                           FieldCodec<M>::Read(value, v, r);
                           if (r.errors().size() != before) return;
                           if (std::string bad = check(value, r); !bad.empty()) return r.Fail(bad);
                           static_cast<T&>(c).*member = std::move(value);
                         }});
    return *this;
  }
  // A number with a sensible span: a value outside it is refused with the span named.
  template <class M, class Owner>
  Fields& operator()(std::string name, M Owner::*member, Span span) {
    static_assert(std::is_base_of_v<Owner, T> && std::is_arithmetic_v<M>);
    t_.fields.push_back({std::move(name), [member, span](Component& c, const Value& v, FieldReader& r) {
                           size_t before = r.errors().size();
                           M value{};
                           FieldCodec<M>::Read(value, v, r);
                           if (r.errors().size() != before) return;
                           if (!(double(value) >= span.lo && double(value) <= span.hi))
                             return r.Fail(ContentNumberText(double(value)) + " is outside " +
                                           ContentNumberText(span.lo) + " to " + ContentNumberText(span.hi));
                           static_cast<T&>(c).*member = value;
                         }});
    return *this;
  }

 private:
  TypeInfo& t_;
};

class ComponentRegistry {
 public:
  // T needs a default constructor; T::Describe(Fields<T>&) when it has content fields.
  template <class T>
  void Add(std::string name) {
    TypeInfo t;
    t.name = name;
    t.make = []() -> std::unique_ptr<Component> {
      auto c = std::make_unique<T>();
      Component::NoteHooks<T>(*c);
      return c;
    };
    if constexpr (requires(Fields<T>& f) { T::Describe(f); }) {
      Fields<T> f(t);
      T::Describe(f);
    }
    types_[name] = std::move(t);
  }
  const TypeInfo* Find(const std::string& name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, TypeInfo> types_;
};

// One object of a scene or template file, compiled: values stay parsed, fields are matched to
// the registry once, and every copy re-reads them through the codecs.
struct ComponentDesc {
  const TypeInfo* type = nullptr;
  bool enabled = true;
  std::vector<std::pair<const FieldInfo*, const Value*>> fields;
  std::vector<std::string> fieldWhere;
};

struct ObjectDesc {
  std::string name;
  std::string tag;
  int layer = 0;
  bool active = true;
  Vec3 position;
  Quat rotation;
  Vec3 scale = Vec3::One();
  std::vector<ComponentDesc> components;
  std::vector<std::shared_ptr<ObjectDesc>> children;
  const Template* instanceOf = nullptr;  // "template": an object that is a copy of a template
  std::string where;                     // "file: /objects/2" for error messages
  std::shared_ptr<Value> keepAlive;      // the parsed file the field values point into
};

// Compiles one object description (JSON object) read from `file` at `jsonPath`.
std::shared_ptr<ObjectDesc> CompileObject(const Value& v, const std::string& file,
                                          const std::string& jsonPath, Resources& res,
                                          std::vector<std::string>& errors);

}  // namespace sk
