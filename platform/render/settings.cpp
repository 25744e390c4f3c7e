// The renderer's own content files (content/render/), read strictly into typed settings.
#include <algorithm>

#include "platform/core/strict_reader.h"
#include "platform/render/looks.h"
#include "platform/render/renderer_impl.h"

namespace sk::render {

namespace {

// Turns the renderer's JSON-like content documents into typed settings: sky and quality levels,
// materials, interface fonts, and the names that tie game things to pictures. Each public reader
// makes its own StrictReader, loads one document, checks an object's keys before reading its
// values, and returns false with the reader's message in error at the first failure. Results go
// straight into the caller's objects as they are read, so after a failure these may be partly
// filled. The small helpers share the caller's reader and leave their message in it, for the
// public reader to copy out.
bool Colour(StrictReader& r, const Value& obj, const std::string& where, const char* key, glm::vec3& out) {
  // Starting from the present colour means that out keeps its value if Vec3 has nothing to write.
  // Components may run to 10, so a colour can be brighter than 1.
  float v[3] = {out.r, out.g, out.b};
  if (!r.Vec3(obj, where, key, v, 0, 10)) return false;
  out = {v[0], v[1], v[2]};
  return true;
}

bool ReadMaterial(StrictReader& r, const Value& j, const std::string& where, Material& m) {
  // The first list names keys that must be present, the second those that may be left out. Here
  // all are optional, so an empty object is a valid material and keeps the values m came with.
  if (!r.Object(j, where, {}, {"color", "pattern", "blend", "alpha", "glow", "effect", "team"})) return false;
  // The choices come from the tables in their own order, so a new pattern or effect there is
  // accepted here without a change.
  std::vector<std::string_view> patterns, effects;
  for (const PatternInfo& p : kPatterns) patterns.push_back(p.name);
  for (const EffectInfo& e : kEffects) effects.push_back(e.name);
  // "" names no effect; a file says so by leaving the key out.
  if (const Value* e = j.Find("effect"); e && e->IsString() && e->AsString().empty())
    return r.Fail(StrictReader::Join(where, "effect"), "leave the key out for no effect");
  // The chain stops at the first bad value, so later fields stay unread and the message is about
  // the first fault met in this order.
  return Colour(r, j, where, "color", m.color) && r.OneOf(j, where, "pattern", patterns, m.pattern) &&
         r.OneOf(j, where, "blend", {"opaque", "alpha", "add"}, m.blend) && r.OneOf(j, where, "effect", effects, m.effect) &&
         r.Number(j, where, "alpha", m.alpha, 0, 1) && r.Number(j, where, "glow", m.glow, 0, 10) &&
         r.Bool(j, where, "team", m.team);
}

}  // namespace

// Fields of E and levels act as the defaults for keys the file omits, so the caller must have
// filled them beforehand.
bool ReadWorld(const std::string& path, Environment& E, QualityLevel (&levels)[3], std::string& error) {
  StrictReader r;
  if (!r.Load(path, error)) return false;
  const Value& doc = r.root();
  // Copies the message at the time of the call, so it must run after the reader has failed. Load
  // is handled apart because it writes to error itself.
  auto fail = [&] {
    error = r.error();
    return false;
  };
  if (!r.Object(doc, "", {"environment", "quality"}, {"description"})) return fail();
  // Find can be dereferenced because the Object call above has already insisted on this key; the
  // same holds for quality below.
  const Value& env = *doc.Find("environment");
  if (!r.Object(env, "environment", {},
                {"sunDirection", "sunColor", "skyAmbient", "groundAmbient", "horizon", "zenith", "fogDensity"}))
    return fail();
  float sun[3] = {E.sunDir.x, E.sunDir.y, E.sunDir.z};
  if (!r.Vec3(env, "environment", "sunDirection", sun, -1, 1) || !Colour(r, env, "environment", "sunColor", E.sunColor) ||
      !Colour(r, env, "environment", "skyAmbient", E.skyAmbient) ||
      !Colour(r, env, "environment", "groundAmbient", E.groundAmbient) ||
      !Colour(r, env, "environment", "horizon", E.horizon) || !Colour(r, env, "environment", "zenith", E.zenith) ||
      !r.Number(env, "environment", "fogDensity", E.fogDensity, 0, 1))
    return fail();
  // Normalizing a zero vector divides by zero and would put NaN in the lighting. A sun of {0,
  // 0.0005, 0} has length 0.0005 and is refused, while {0, 0.5, 0} passes and becomes {0, 1, 0}.
  if (glm::length(glm::vec3(sun[0], sun[1], sun[2])) < 1e-3f) {
    r.Fail("environment.sunDirection", "a direction cannot be nought");
    return fail();
  }
  E.sunDir = glm::normalize(glm::vec3(sun[0], sun[1], sun[2]));
  const Value& quality = *doc.Find("quality");
  // Exactly three entries, to match the size of levels; entry i of the file fills levels[i], so
  // their order matters.
  if (!r.Array(quality, "quality", 3, 3)) return fail();
  for (size_t i = 0; i < 3; ++i) {
    const Value& g = quality.AsArray()[i];
    std::string at = StrictReader::Index("quality", i);
    QualityLevel& q = levels[i];
    if (!r.Object(g, at, {}, {"shadowSize", "resolutionScale", "effects", "fog", "fineDistance", "maxPixelRatio",
                               "sceneRatio"}) ||
        !r.Integer(g, at, "shadowSize", q.shadowSize, 0, 8192) ||
        !r.Number(g, at, "resolutionScale", q.resolutionScale, 0.25, 1) || !r.Bool(g, at, "effects", q.effects) ||
        !r.Bool(g, at, "fog", q.fog) || !r.Number(g, at, "fineDistance", q.fineDistance, 0, 1000) ||
        !r.Number(g, at, "maxPixelRatio", q.maxPixelRatio, 0.5, 4) ||
        !r.Number(g, at, "sceneRatio", q.sceneRatio, 0.25, 4))
      return fail();
  }
  return true;
}

// Adds to out, replacing entries of the same name and leaving others alone. byDefault is read
// first and must be in the file.
bool ReadMaterials(const std::string& path, Material& byDefault, std::map<std::string, Material, std::less<>>& out,
                   std::string& error) {
  StrictReader r;
  if (!r.Load(path, error)) return false;
  const Value& doc = r.root();
  bool ok = r.Object(doc, "", {"default", "materials"}, {"description"}) &&
            ReadMaterial(r, *doc.Find("default"), "default", byDefault) && r.Table(*doc.Find("materials"), "materials");
  // Fail also returns false, so one call both records the message and clears ok.
  if (ok && doc.Find("materials")->AsObject().empty()) ok = r.Fail("materials", "no materials: nothing would be textured");
  if (ok)
    for (const auto& [name, j] : doc.Find("materials")->AsObject()) {
      // A fresh Material for each entry: omitted keys take the type's own initial values, not
      // those of byDefault or of the entry before.
      Material m;
      if (!ReadMaterial(r, j, StrictReader::Join("materials", name), m)) {
        ok = false;
        break;
      }
      // A name ending in _blue is the blue team's copy of a material (MaterialOf).
      if (name.size() > 5 && name.compare(name.size() - 5, 5, "_blue") == 0) {
        ok = r.Fail(StrictReader::Join("materials", name), "names ending in _blue are the blue team's colours of a material");
        break;
      }
      out[name] = m;
    }
  if (!ok) error = r.error();
  return ok;
}

// Sizes are appended in file order after whatever the vector already holds, and at least one is
// required. Each must lie between 4 and 400.
bool ReadInterface(const std::string& path, std::string& font, std::vector<float>& sizes, std::string& error) {
  StrictReader r;
  if (!r.Load(path, error)) return false;
  const Value& doc = r.root();
  bool ok = r.Object(doc, "", {"font", "sizes"}, {"description"}) && r.String(doc, "", "font", font) &&
            r.Array(*doc.Find("sizes"), "sizes", 1);
  if (ok)
    for (size_t i = 0; i < doc.Find("sizes")->AsArray().size(); ++i) {
      float px = 0;
      if (!r.NumberValue(doc.Find("sizes")->AsArray()[i], StrictReader::Index("sizes", i), px, 4, 400)) {
        ok = false;
        break;
      }
      sizes.push_back(px);
    }
  if (!ok) error = r.error();
  return ok;
}

namespace {

// The shop items' pictures: where helmets and heroes are dressed from, and the dances' clips,
// each a clip the figures know.
bool ReadItems(StrictReader& r, const Value& items, GameNames& out) {
  GameNames::Items& it = out.items;
  if (!r.Object(items, "items", {"helmets", "heroes", "body", "dances", "otherDance"}) ||
      !r.String(items, "items", "helmets", it.helmets) || !r.String(items, "items", "heroes", it.heroes) ||
      !r.String(items, "items", "body", it.body) || !r.String(items, "items", "otherDance", it.otherDance))
    return false;
  const Value& dances = *items.Find("dances");
  if (!r.Array(dances, "items.dances", 1)) return false;
  for (size_t i = 0; i < dances.AsArray().size(); ++i) {
    std::string clip;
    if (!r.StringValue(dances.AsArray()[i], StrictReader::Index("items.dances", i), clip)) return false;
    it.dances.push_back(clip);
  }
  // One step past the end of dances stands for otherDance, so both get the same check. With two
  // dances, i = 0 and 1 are the list and i = 2 is otherDance.
  for (size_t i = 0; i <= it.dances.size(); ++i) {
    const std::string& clip = i < it.dances.size() ? it.dances[i] : it.otherDance;
    if (out.clips.byClip.find(clip) == out.clips.byClip.end()) {
      r.Fail(i < it.dances.size() ? StrictReader::Index("items.dances", i) : std::string("items.otherDance"),
             "\"" + clip + "\" is not one of the clips");
      return false;
    }
  }
  return true;
}

}  // namespace

// Clips are read first and items last, because the items refer to the clips.
bool ReadGameNames(const std::string& path, GameNames& out, std::string& error) {
  StrictReader r;
  if (!r.Load(path, error)) return false;
  const Value& doc = r.root();
  auto fail = [&] {
    error = r.error();
    return false;
  };
  if (!r.Object(doc, "", {"clips", "runSpeed", "headPart", "firstPerson", "lawn", "markers", "sprites", "items"},
                {"description"}) ||
      !r.String(doc, "", "runSpeed", out.runSpeed) || !r.String(doc, "", "headPart", out.headPart) ||
      !r.String(doc, "", "lawn", out.lawn))
    return fail();
  const Value& clips = *doc.Find("clips");
  if (!r.Table(clips, "clips")) return fail();
  for (const auto& [clip, v] : clips.AsObject()) {
    std::string name;
    Motion m;
    std::string at = StrictReader::Join("clips", clip);
    if (!r.StringValue(v, at, name)) return fail();
    // Several clips may share one motion, but each must name a known one; the message lists all
    // the choices.
    if (!MotionByName(name, m)) {
      std::string list;
      for (std::string_view n : kMotionNames) list += (list.empty() ? "" : ", ") + std::string(n);
      r.Fail(at, "\"" + name + "\" is not one of " + list);
      return fail();
    }
    out.clips.byClip[clip] = m;
  }
  const Value& fp = *doc.Find("firstPerson");
  if (!r.Object(fp, "firstPerson", {"rig", "kick", "dip"}) || !r.String(fp, "firstPerson", "rig", out.rig) ||
      !r.String(fp, "firstPerson", "kick", out.rigKick) || !r.String(fp, "firstPerson", "dip", out.rigDip))
    return fail();
  const Value& markers = *doc.Find("markers");
  if (!r.Table(markers, "markers")) return fail();
  for (const auto& [name, m] : markers.AsObject()) {
    std::string at = StrictReader::Join("markers", name);
    GameNames::Marker mk;
    int draw = 0;
    float c[3] = {1, 1, 1};
    if (!r.Object(m, at, {"draw"}, {"color"}) || !r.OneOf(m, at, "draw", {"bar", "backedBar", "icon"}, draw) ||
        !r.Vec3(m, at, "color", c, 0, 1))
      return fail();
    // The position in the list above becomes the enum value, so the list must keep the order of
    // Marker::Draw. The same goes for Sprite::Draw below.
    mk.draw = GameNames::Marker::Draw(draw);
    // Tells a written colour from an absent one: "color" of [1, 1, 1] gives the same mk.color as
    // no key at all, but sets ownColor.
    mk.ownColor = m.Find("color") != nullptr;
    mk.color = {c[0], c[1], c[2]};
    if (mk.ownColor && mk.draw != GameNames::Marker::Bar) {
      r.Fail(at + ".color", "only a plain bar takes a colour of its own");
      return fail();
    }
    out.markers[name] = mk;
  }
  const Value& sprites = *doc.Find("sprites");
  if (!r.Array(sprites, "sprites")) return fail();
  for (size_t i = 0; i < sprites.AsArray().size(); ++i) {
    const Value& sp = sprites.AsArray()[i];
    std::string at = StrictReader::Index("sprites", i);
    GameNames::Sprite rule;
    // Zero is the icon choice, so a rule without "draw" is an icon and must then name one.
    int draw = 0;
    if (!r.Object(sp, at, {"prefix"}, {"draw", "icon"}) || !r.String(sp, at, "prefix", rule.prefix) ||
        !r.OneOf(sp, at, "draw", {"icon", "face", "figure", "helmet", "dance", "pointer"}, draw) ||
        !r.String(sp, at, "icon", rule.icon))
      return fail();
    rule.draw = GameNames::Sprite::Draw(draw);
    bool picture = rule.draw == GameNames::Sprite::Face || rule.draw == GameNames::Sprite::Figure ||
                   rule.draw == GameNames::Sprite::Pointer;
    // For pictures the key's presence counts, not its text, so even an empty "icon" is refused.
    // Helmet and dance rules may have one or not.
    if ((rule.draw == GameNames::Sprite::Icon && rule.icon.empty()) || (picture && sp.Find("icon"))) {
      r.Fail(at, "an icon needs its name, and a face, figure or pointer takes none");
      return fail();
    }
    out.sprites.push_back(rule);
  }
  // fail returns false too, so the result stays false and the call is there to copy the message
  // into error.
  return ReadItems(r, *doc.Find("items"), out) || fail();
}

}  // namespace sk::render
