// Resources by path: templates, sprites and audio clips listed in content/.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace sk {

class ComponentRegistry;
struct ObjectDesc;

// A picture. Drawing is the client's business; the game needs its identity and natural size.
struct Sprite {
  std::string path;
  int width = 0;   // natural size in pixels
  int height = 0;
};

// How a level of bot difficulty plays (bots/difficulty.json). Normal is the game as tuned: no
// delay, no spread and the brains' own distances, so a level only ever adds to it.
struct BotLevel {
  std::string name;             // "Easy", "Normal", "Hard"
  float reactionSeconds = 0;    // from an enemy in view to the first aimed shot
  float aimSpreadDegrees = 0;   // each shot turned at random by up to this much (half of it up or down)
  float standOffScale = 1;      // times the brain's own stopping distance: under 1 pushes closer
  float scanSeconds = 1;        // between two looks of the view scan
  float burstSeconds = 0;       // the longest a bot fires before it must find its target again (0: no limit)
  float aimLead = 0;            // 0 aims where the enemy is; 1 where it will be when the shot arrives
};

struct AudioClip {
  std::string path;
  float length = 0;  // seconds
};

// A compiled object tree that can be copied into a world any number of times.
class Template {
 public:
  const std::string& path() const { return path_; }
  const ObjectDesc& root() const { return *root_; }

 private:
  friend class Resources;
  std::string path_;
  std::shared_ptr<ObjectDesc> root_;
};

class Resources {
 public:
  // contentDir: the content/ folder. Reads sprites.json and audio/clips.json from it.
  Resources(std::string contentDir, const ComponentRegistry& registry);
  ~Resources();

  const std::string& contentDir() const { return dir_; }
  const ComponentRegistry& registry() const { return registry_; }

  // Template "heroes/Medic" is the file templates/heroes/Medic.json. nullptr when there is no
  // such file (error says why: missing, or a content error with file and path).
  const Template* LoadTemplate(const std::string& path, std::string* error = nullptr);
  // nullptr when no such sprite is listed.
  const Sprite* LoadSprite(const std::string& path) const;
  const AudioClip* LoadClip(const std::string& path) const;
  // The bots' nicknames from bots/nicknames.json, in the file's order (empty without the file).
  const std::vector<std::string>& nicknames() const { return nicknames_; }
  // The bot difficulty levels from bots/difficulty.json: Easy, Normal, Hard in this order
  // (all three as Normal without the file).
  const std::array<BotLevel, 3>& botLevels() const { return botLevels_; }

  // A scene file by build index, from scenes.json. Error when the index is unknown.
  bool ScenePath(int buildIndex, std::string& path, std::string& error) const;

  // Reads the two index files; false with a message naming the file and entry on a bad one.
  bool LoadIndexes(std::string& error);

  // The result of `check` for `key`, worked out the first time only: content files named by
  // field values (animation controllers) are checked once per run, not at every copy.
  const std::string& CheckedOnce(const std::string& key, const std::function<std::string()>& check);
  // What such a check made on the way (a parsed animation controller), kept under its key for
  // the first that needs it, so the file is not read and parsed a second time; taking it lets
  // it go from here (its taker keeps it as long as it needs). Null when none is kept.
  void Keep(const std::string& key, std::shared_ptr<const void> made) { kept_[key] = std::move(made); }
  std::shared_ptr<const void> Take(const std::string& key) {
    auto it = kept_.find(key);
    if (it == kept_.end()) return nullptr;
    std::shared_ptr<const void> made = std::move(it->second);
    kept_.erase(it);
    return made;
  }

 private:
  bool ReadBotLevels(const std::string& path, const Value& v, std::string& error);

  std::string dir_;
  const ComponentRegistry& registry_;
  std::map<std::string, std::unique_ptr<Template>> templates_;
  std::map<std::string, std::string> templateErrors_;
  std::map<std::string, Sprite> sprites_;
  std::vector<std::pair<std::string, Sprite>> spriteDirs_;  // "Sprites/heroes/*" entries
  mutable std::map<std::string, Sprite> spriteCache_;
  std::map<std::string, AudioClip> clips_;
  std::vector<std::string> scenes_;
  std::vector<std::string> nicknames_;
  std::array<BotLevel, 3> botLevels_{BotLevel{"Easy"}, BotLevel{"Normal"}, BotLevel{"Hard"}};
  std::map<std::string, std::string> checked_;
  std::map<std::string, std::shared_ptr<const void>> kept_;
};

}  // namespace sk
