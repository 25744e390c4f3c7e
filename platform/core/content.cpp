/*
 * Turns parsed JSON into object descriptions and field values, collecting errors with their place
 * instead of stopping at the first. CompileObject matches component keys to the registry and
 * stores pointers to the raw values; the codecs convert such values through a FieldReader, which
 * puts its current place before each message. References to objects cannot be resolved while the
 * tree is still being built, so Defer queues them.
 */
#include "platform/core/content.h"

#include <cstdio>

#include <set>

namespace sk {

// %.10g drops trailing zeros, so a limit reads "1000000" where std::to_string would give
// "1000000.000000".
std::string ContentNumberText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// On failure the loader's own message is recorded at the current place and null is returned, so a
// caller that assigns the result ends up with null and a reader that is no longer ok.
const Template* FieldReader::TemplateAt(const std::string& path) {
  std::string err;
  const sk::Template* t = res_.LoadTemplate(path, &err);
  if (!t) Fail(err);
  return t;
}

const Sprite* FieldReader::SpriteAt(const std::string& path) {
  const Sprite* s = res_.LoadSprite(path);
  if (!s) Fail("no sprite \"" + path + "\" (sprites are listed in sprites.json)");
  return s;
}

const AudioClip* FieldReader::ClipAt(const std::string& path) {
  const AudioClip* c = res_.LoadClip(path);
  if (!c) Fail("no audio clip \"" + path + "\" (clips are listed in audio/clips.json)");
  return c;
}

// where_ is copied because the reader will have moved on to other fields by the time the path is
// resolved. The reference codecs pass a `set` that holds the field's address, so the component
// must stay where it is until then.
void FieldReader::Defer(const std::string& path, std::function<bool(SceneObject*)> set,
                        std::string what) {
  pending_.push_back({path, where_, std::move(what), std::move(set)});
}

// f is written only after all three elements pass, so a bad value leaves it as it was.
void ReadVec3(Vec3& f, const Value& v, FieldReader& r) {
  if (!v.IsArray() || v.AsArray().size() != 3) return r.Fail("expected [x, y, z]");
  for (auto& e : v.AsArray())
    if (!e.IsNumber()) return r.Fail("expected [x, y, z] of numbers");
  f = {float(v.AsArray()[0].AsNumber()), float(v.AsArray()[1].AsNumber()),
       float(v.AsArray()[2].AsNumber())};
}

void FieldCodec<Color>::Read(Color& f, const Value& v, FieldReader& r) {
  if (!v.IsArray() || (v.AsArray().size() != 3 && v.AsArray().size() != 4))
    return r.Fail("expected a colour [r, g, b] or [r, g, b, a]");
  // Alpha starts at 1 and is overwritten only by a fourth component: [0.2, 0.4, 0.6] comes out
  // opaque.
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < v.AsArray().size(); ++i) {
    if (!v.AsArray()[i].IsNumber()) return r.Fail("colour components must be numbers");
    c[i] = float(v.AsArray()[i].AsNumber());
  }
  f = {c[0], c[1], c[2], c[3]};
}

// True with an empty path means null; false means the error is already recorded and the caller
// should just return. A bare "#" is refused, so an empty path cannot come from a string.
// "#Door/Hinge" gives "Door/Hinge".
bool ReadRefPath(const Value& v, FieldReader& r, std::string& path) {
  if (v.IsNull()) {
    path.clear();
    return true;
  }
  if (!v.IsString() || v.AsString().size() < 2 || v.AsString()[0] != '#') {
    r.Fail("expected an object reference \"#path\" or null");
    return false;
  }
  path = v.AsString().substr(1);
  return true;
}

void FieldCodec<TemplateRef>::Read(TemplateRef& f, const Value& v, FieldReader& r) {
  if (v.IsNull()) {
    f.tmpl = nullptr;
    return;
  }
  if (!v.IsString() || v.AsString().size() < 2 || v.AsString()[0] != '@')
    return r.Fail("expected a template reference \"@path\" or null");
  f.tmpl = r.TemplateAt(v.AsString().substr(1));
}

void FieldCodec<const Sprite*>::Read(const Sprite*& f, const Value& v, FieldReader& r) {
  if (v.IsNull()) {
    f = nullptr;
    return;
  }
  if (!v.IsString()) return r.Fail("expected a sprite path or null");
  f = r.SpriteAt(v.AsString());
}

void FieldCodec<const AudioClip*>::Read(const AudioClip*& f, const Value& v, FieldReader& r) {
  if (v.IsNull()) {
    f = nullptr;
    return;
  }
  if (!v.IsString()) return r.Fail("expected an audio clip path or null");
  f = r.ClipAt(v.AsString());
}

namespace {

// Reports straight into the error list, since no FieldReader exists while an object is being
// compiled.
void ReadObjectVec3(const Value& v, const std::string& where, Vec3& out,
                    std::vector<std::string>& errors) {
  bool ok = v.IsArray() && v.AsArray().size() == 3;
  if (ok)
    for (auto& e : v.AsArray()) ok = ok && e.IsNumber();
  if (!ok) {
    errors.push_back(where + ": expected [x, y, z] of numbers");
    return;
  }
  out = {float(v.AsArray()[0].AsNumber()), float(v.AsArray()[1].AsNumber()),
         float(v.AsArray()[2].AsNumber())};
}

}  // namespace

// Returns null if this object or anything below it added an error. The result points into v and
// into the registry's types, and keepAlive is not set here, so the caller has to keep the parsed
// value alive as long as the description.
std::shared_ptr<ObjectDesc> CompileObject(const Value& v, const std::string& file,
                                          const std::string& jsonPath, Resources& res,
                                          std::vector<std::string>& errors) {
  std::string where = file + ": " + jsonPath;
  if (!v.IsObject()) {
    errors.push_back(where + ": expected an object description, got " + v.KindName());
    return nullptr;
  }
  auto d = std::make_shared<ObjectDesc>();
  d->where = where;
  // The list may already hold errors from siblings, so only its growth counts: 3 before and 3
  // after means this object is good.
  size_t before = errors.size();
  for (auto& [key, val] : v.AsObject()) {
    std::string at = where + "/" + key;
    if (key == "name") {
      if (!val.IsString()) errors.push_back(at + ": expected a string");
      else d->name = val.AsString();
    } else if (key == "tag") {
      if (!val.IsString()) errors.push_back(at + ": expected a string");
      else d->tag = val.AsString();
    } else if (key == "layer") {
      // The range is tested on the double before the cast, so a huge number is refused and never
      // reaches int.
      if (!val.IsInteger() || val.AsNumber() < 0 || val.AsNumber() > 31)
        errors.push_back(at + ": expected a layer number 0 to 31");
      else d->layer = int(val.AsNumber());
    } else if (key == "active") {
      if (!val.IsBool()) errors.push_back(at + ": expected a boolean");
      else d->active = val.AsBool();
    } else if (key == "position") {
      ReadObjectVec3(val, at, d->position, errors);
    } else if (key == "rotation") {
      Vec3 e;
      // A failed read leaves e at its default, which does no harm because the recorded error
      // discards the whole description at the end.
      ReadObjectVec3(val, at, e, errors);
      d->rotation = Quat::Euler(e);
    } else if (key == "scale") {
      ReadObjectVec3(val, at, d->scale, errors);
    } else if (key == "template") {
      if (!val.IsString() || val.AsString().size() < 2 || val.AsString()[0] != '@') {
        errors.push_back(at + ": expected a template reference \"@path\"");
      } else {
        std::string err;
        d->instanceOf = res.LoadTemplate(val.AsString().substr(1), &err);
        if (!d->instanceOf) errors.push_back(at + ": " + err);
      }
    } else if (key == "components") {
      if (!val.IsArray()) {
        errors.push_back(at + ": expected an array");
        continue;
      }
      for (size_t i = 0; i < val.AsArray().size(); ++i) {
        const Value& cv = val.AsArray()[i];
        std::string cat = at + "/" + std::to_string(i);
        const Value* type = cv.Find("type");
        if (!cv.IsObject() || !type || !type->IsString()) {
          errors.push_back(cat + ": expected a component with a \"type\" string");
          // Skips only this component, so one pass still reports the mistakes in the others.
          continue;
        }
        ComponentDesc cd;
        cd.type = res.registry().Find(type->AsString());
        if (!cd.type) {
          errors.push_back(cat + "/type: unknown component type \"" + type->AsString() + "\"");
          continue;
        }
        for (auto& [fk, fv] : cv.AsObject()) {
          if (fk == "type") continue;
          if (fk == "enabled") {
            if (!fv.IsBool()) errors.push_back(cat + "/enabled: expected a boolean");
            else cd.enabled = fv.AsBool();
            continue;
          }
          // Only the field's name is matched here; a value of the wrong type shows up when its
          // codec reads it.
          const FieldInfo* fi = cd.type->Field(fk);
          if (!fi) {
            errors.push_back(cat + "/" + fk + ": unknown field \"" + fk + "\" of " + cd.type->name);
            continue;
          }
          // Both lists grow together, so fieldWhere[i] is the place of fields[i]; a skipped field
          // must be left out of both.
          cd.fields.push_back({fi, &fv});
          cd.fieldWhere.push_back(cat + "/" + fk);
        }
        d->components.push_back(std::move(cd));
      }
    } else if (key == "children") {
      if (!val.IsArray()) {
        errors.push_back(at + ": expected an array");
        continue;
      }
      for (size_t i = 0; i < val.AsArray().size(); ++i) {
        // The path grows with the depth: child 1 of "/objects/2" is compiled as
        // "/objects/2/children/1". A child that comes back null has left its errors in the shared
        // list, so the parent is dropped as well.
        auto ch = CompileObject(val.AsArray()[i], file, jsonPath + "/children/" + std::to_string(i),
                                res, errors);
        if (ch) d->children.push_back(ch);
      }
    } else {
      errors.push_back(at + ": unknown key \"" + key + "\" of an object");
    }
  }
  // Done after the loop because "template" may come after "name" or without it. A name of the
  // object's own wins; an empty one counts as none and takes the template root's.
  if (d->name.empty() && d->instanceOf) d->name = d->instanceOf->root().name;
  if (errors.size() != before) return nullptr;
  return d;
}

}  // namespace sk
