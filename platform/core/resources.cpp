/*
 * Turns the content folder into lookup tables for sprites, clips, nicknames, bot levels, scenes
 * and compiled templates. LoadIndexes fills the tables from the index files and has to succeed
 * before the lookups are of use, since LoadSprite, LoadClip and ScenePath read no file themselves.
 * Templates are loaded on demand: parsed, compiled, built once in a throwaway world, then kept,
 * with a content failure remembered in the same way. Returned pointers aim at map nodes or owned
 * objects, so they stay good while more entries are added.
 */
#include "platform/core/resources.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/core/clock.h"
#include "platform/core/content.h"
#include "platform/core/world.h"

namespace sk {

// Reads no file. The registry is held by reference and must outlive this object.
Resources::Resources(std::string contentDir, const ComponentRegistry& registry)
    : dir_(std::move(contentDir)), registry_(registry) {}

Resources::~Resources() = default;

namespace {
// Absent is kept apart from bad, so that a missing file leaves the defaults standing while a
// broken one stops the load.
enum class Index { kAbsent, kRead, kBad };

// An index file of the content is optional; one that is there must be JSON of the kind expected
// (an object, or an array), or `error` names the file and what it should have held.
Index ReadIndex(const std::string& path, bool array, const char* expected, Value& v, std::string& error) {
  // The value is left as it was here. LoadIndexes reuses one value for all its files, so it may
  // only look at it after kRead; otherwise it would read the previous index again.
  if (!std::filesystem::exists(path)) return Index::kAbsent;
  if (!LoadJsonFile(path, v, error)) return Index::kBad;
  if (array ? !v.IsArray() : !v.IsObject()) {
    error = path + ": expected " + expected;
    return Index::kBad;
  }
  return Index::kRead;
}
}  // namespace

// Every level is there, every value of a level is given and sensible, and nothing else is: a
// misspelt key would otherwise leave a level quietly at Normal.
bool Resources::ReadBotLevels(const std::string& path, const Value& v, std::string& error) {
  // The member pointer ties each key to its field, so one loop can check and store every value. A
  // new BotLevel number needs a row here or its key is refused as unknown.
  struct Key {
    const char* name;
    float BotLevel::*field;
    float lo, hi;
  };
  // %g prints 0.2f as 0.2, where std::to_string would give 0.200000.
  auto Plain = [](float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(f));
    return std::string(b);
  };
  static const Key kKeys[] = {{"reactionSeconds", &BotLevel::reactionSeconds, 0, 5},
                              {"aimSpreadDegrees", &BotLevel::aimSpreadDegrees, 0, 45},
                              {"standOffScale", &BotLevel::standOffScale, 0.2f, 3},
                              {"scanSeconds", &BotLevel::scanSeconds, 0.1f, 5},
                              {"burstSeconds", &BotLevel::burstSeconds, 0, 30},
                              {"aimLead", &BotLevel::aimLead, 0, 1}};
  for (auto& [name, level] : v.AsObject())
    if (name != "Easy" && name != "Normal" && name != "Hard") {
      error = path + ": /" + name + ": unknown level (expected Easy, Normal and Hard)";
      return false;
    }
  // The levels carry their names from construction, so this loop finds any that the file leaves
  // out.
  for (BotLevel& level : botLevels_) {
    const Value* l = v.Find(level.name);
    if (!l || !l->IsObject()) {
      error = path + ": /" + level.name + ": expected an object of the level's values";
      return false;
    }
    // Unknown keys are looked for before missing ones, so a misspelt key is reported under its own
    // spelling and not as the absence of the right one.
    for (auto& [k, x] : l->AsObject()) {
      bool known = false;
      for (const Key& key : kKeys) known = known || k == key.name;
      if (!known) {
        error = path + ": /" + level.name + "/" + k + ": unknown value";
        return false;
      }
    }
    for (const Key& key : kKeys) {
      const Value* x = l->Find(key.name);
      if (!x || !x->IsNumber() || x->AsNumber() < key.lo || x->AsNumber() > key.hi) {
        error = path + ": /" + level.name + "/" + key.name + ": expected a number from " +
                Plain(key.lo) + " to " + Plain(key.hi);
        return false;
      }
      level.*key.field = float(x->AsNumber());
    }
  }
  return true;
}

// Stops at the first bad file or entry. Tables filled before that point keep what they read, so a
// false result means the content as a whole is not loaded.
bool Resources::LoadIndexes(std::string& error) {
  Value v;
  std::string sp = dir_ + "/sprites.json";
  Index got = ReadIndex(sp, false, "an object of sprite paths", v, error);
  if (got == Index::kBad) return false;
  if (got == Index::kRead) {
    for (auto& [k, s] : v.AsObject()) {
      if (!s.IsArray() || s.AsArray().size() != 2 || !s.AsArray()[0].IsInteger() ||
          !s.AsArray()[1].IsInteger()) {
        error = sp + ": /" + k + ": expected the natural size [width, height]";
        return false;
      }
      Sprite spr{k, int(s.AsArray()[0].AsNumber()), int(s.AsArray()[1].AsNumber())};
      if (k.size() > 2 && k.compare(k.size() - 2, 2, "/*") == 0)
        spriteDirs_.push_back({k.substr(0, k.size() - 1), spr});
      else
        sprites_[k] = spr;
    }
  }
  std::string cp = dir_ + "/audio/clips.json";
  got = ReadIndex(cp, false, "an object of clip paths", v, error);
  if (got == Index::kBad) return false;
  if (got == Index::kRead) {
    for (auto& [k, s] : v.AsObject()) {
      if (!s.IsNumber() || s.AsNumber() <= 0) {
        error = cp + ": /" + k + ": expected the clip length in seconds";
        return false;
      }
      clips_[k] = AudioClip{k, float(s.AsNumber())};
    }
  }
  std::string np = dir_ + "/bots/nicknames.json";
  got = ReadIndex(np, true, "an array of nicknames", v, error);
  if (got == Index::kBad) return false;
  if (got == Index::kRead) {
    // Gathered aside, so a bad entry leaves the current nicknames whole.
    std::vector<std::string> names;
    for (size_t i = 0; i < v.AsArray().size(); ++i) {
      const Value& n = v.AsArray()[i];
      // Shown on the board and compared with typed player names: keep them plain handles.
      bool plain = n.IsString() && n.AsString().size() >= 4 && n.AsString().size() <= 11;
      // The cast is needed because isalnum is undefined for negative values, which bytes outside
      // ASCII can be where char is signed.
      if (plain)
        for (char c : n.AsString())
          if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') plain = false;
      if (!plain) {
        error = np + ": /" + std::to_string(i) +
                ": expected a nickname of 4 to 11 letters, digits or underscores";
        return false;
      }
      names.push_back(n.AsString());
    }
    nicknames_ = std::move(names);
  }
  std::string dp = dir_ + "/bots/difficulty.json";
  got = ReadIndex(dp, false, "an object of the levels Easy, Normal and Hard", v, error);
  if (got == Index::kBad) return false;
  if (got == Index::kRead && !ReadBotLevels(dp, v, error)) return false;
  std::string scp = dir_ + "/scenes.json";
  got = ReadIndex(scp, true, "an array of scene files by build index", v, error);
  if (got == Index::kBad) return false;
  if (got == Index::kRead) {
    // The position in the array is the build index, so the old list is cleared first and the order
    // is kept.
    scenes_.clear();
    for (size_t i = 0; i < v.AsArray().size(); ++i) {
      if (!v.AsArray()[i].IsString()) {
        error = scp + ": /" + std::to_string(i) + ": expected a scene file path";
        return false;
      }
      scenes_.push_back(v.AsArray()[i].AsString());
    }
  }
  return true;
}

// On failure the path is left untouched.
bool Resources::ScenePath(int buildIndex, std::string& path, std::string& error) const {
  if (buildIndex < 0 || buildIndex >= int(scenes_.size())) {
    error = "no scene with build index " + std::to_string(buildIndex);
    return false;
  }
  path = scenes_[size_t(buildIndex)];
  return true;
}

// An exact entry wins over a folder entry, and among folder entries the first stored match wins.
// The path must be longer than the prefix, so a bare folder name is no sprite.
const Sprite* Resources::LoadSprite(const std::string& path) const {
  auto it = sprites_.find(path);
  if (it != sprites_.end()) return &it->second;
  auto c = spriteCache_.find(path);
  if (c != spriteCache_.end()) return &c->second;
  for (auto& [prefix, s] : spriteDirs_)
    if (path.compare(0, prefix.size(), prefix) == 0 && path.size() > prefix.size()) {
      // The copy takes the folder's size and the path asked for. It is cached because the caller
      // gets a pointer that must outlive this call.
      Sprite copy = s;
      copy.path = path;
      return &(spriteCache_[path] = copy);
    }
  return nullptr;
}

const AudioClip* Resources::LoadClip(const std::string& path) const {
  auto it = clips_.find(path);
  return it == clips_.end() ? nullptr : &it->second;
}

const Template* Resources::LoadTemplate(const std::string& path, std::string* error) {
  // Successes and content errors are both remembered, so a template file is compiled once and a
  // broken one gives the same message each time.
  auto it = templates_.find(path);
  if (it != templates_.end()) return it->second.get();
  auto bad = templateErrors_.find(path);
  if (bad != templateErrors_.end()) {
    if (error) *error = bad->second;
    return nullptr;
  }
  // A template path is a resource name, not a file system path: no climbing out of content.
  if (path.empty() || path.find("..") != std::string::npos || path[0] == '/') {
    if (error) *error = "bad template path \"" + path + "\"";
    return nullptr;
  }
  std::string rel = "templates/" + path + ".json";
  std::string file = dir_ + "/" + rel;
  // Not remembered, unlike a content error: a file added later is found by the next call.
  if (!std::filesystem::exists(file)) {
    if (error) *error = "no template \"" + path + "\" (" + rel + ")";
    return nullptr;
  }
  // Shared so that the compiled description can hold the parsed JSON (keepAlive) after this
  // function returns.
  auto keep = std::make_shared<Value>();
  std::string err;
  if (!LoadJsonFile(file, *keep, err)) {
    templateErrors_[path] = err;
    if (error) *error = err;
    return nullptr;
  }
  // Mark as loading so a template that contains itself fails instead of recursing.
  templateErrors_[path] = rel + ": template contains itself";
  // Nested templates come back to LoadTemplate through *this. If A holds B and B holds A, the
  // inner request for A meets the mark set above and fails.
  std::vector<std::string> errors;
  auto desc = CompileObject(*keep, rel, "", *this, errors);
  templateErrors_.erase(path);
  if (desc) {
    desc->keepAlive = keep;
    // Build one copy in a scratch world so references and field values are checked now, at
    // load, and not the first time a match needs the template.
    VirtualClock clock;
    // The world wants a shared pointer, but this object is not its to delete, hence the empty
    // deleter. The scratch world is gone before the call returns.
    std::shared_ptr<Resources> self(this, [](Resources*) {});
    World scratch(clock, self);
    auto t = std::make_unique<Template>();
    t->path_ = path;
    t->root_ = desc;
    std::vector<std::string> buildErrors;
    // Validation only: activate nothing. Build inactive and resolve.
    ObjectDesc inactive = *desc;
    // Changed on a copy, so the stored template keeps its own active flag.
    inactive.active = false;
    scratch.Build(inactive, nullptr, buildErrors);
    if (buildErrors.empty()) {
      // Taken before the move empties t; the template itself stays at the same address.
      const Template* raw = t.get();
      templates_[path] = std::move(t);
      return raw;
    }
    errors = buildErrors;
  }
  // At most eight errors are shown: the first, then up to seven more on their own lines. The
  // fallback text covers a failed compile that reported nothing.
  std::string msg = errors.empty() ? rel + ": could not compile" : errors.front();
  for (size_t i = 1; i < errors.size() && i < 8; ++i) msg += "\n" + errors[i];
  templateErrors_[path] = msg;
  if (error) *error = msg;
  return nullptr;
}

// An empty result is cached like any other, so the check is not run again for that key. The
// reference stays valid as more keys are added.
const std::string& Resources::CheckedOnce(const std::string& key, const std::function<std::string()>& check) {
  auto it = checked_.find(key);
  if (it == checked_.end()) it = checked_.emplace(key, check()).first;
  return it->second;
}

}  // namespace sk
