// The game's key-value settings ("USERID", "GraphicSetting", ...) kept on disk by the
// persistent store, as the Prefs service of a world.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/prefs.h"

namespace sk {

namespace storage {
class KeyValueStore;
}

class StorePrefs final : public Prefs {
 public:
  // The settings file inside a user's data folder.
  static constexpr const char* kFileName = "settings.sqlite";

  // Never fails: a file that cannot be used leaves the settings in memory for this run (the
  // reason goes to the log and to Problem()).
  static std::unique_ptr<StorePrefs> Open(const std::filesystem::path& file);
  static std::unique_ptr<StorePrefs> OpenInFolder(const std::filesystem::path& dataFolder) {
    return Open(dataFolder / kFileName);
  }
  ~StorePrefs() override;

  bool HasKey(const std::string& key) const override;
  int GetInt(const std::string& key, int def = 0) const override;
  float GetFloat(const std::string& key, float def = 0) const override;
  std::string GetString(const std::string& key, const std::string& def = "") const override;
  // A value that could not be written is still held for this run; the failure is logged.
  void SetInt(const std::string& key, int v) override;
  void SetFloat(const std::string& key, float v) override;
  void SetString(const std::string& key, const std::string& v) override;

  const std::string& Problem() const;

 private:
  explicit StorePrefs(std::unique_ptr<storage::KeyValueStore> store);
  void Written(bool ok, const std::string& key) const;
  std::unique_ptr<storage::KeyValueStore> store_;
};

}  // namespace sk
