/*
 * Adapts the key-value store to the Prefs interface: reads pass straight through, while the
 * setters, which return nothing, turn a failed write into a log warning.
 */
#include "platform/storage/store_prefs.h"

#include "platform/core/log.h"
#include "platform/storage/key_value_store.h"

namespace sk {

std::unique_ptr<StorePrefs> StorePrefs::Open(const std::filesystem::path& file) {
  auto store = storage::KeyValueStore::Open(file);
  // The text can be non-empty for a store that works, for instance after a broken file was moved
  // aside or some entries were ignored.
  if (!store->Problem().empty()) LogWarning("settings file " + file.string() + ": " + store->Problem());
  return std::unique_ptr<StorePrefs>(new StorePrefs(std::move(store)));
}

StorePrefs::StorePrefs(std::unique_ptr<storage::KeyValueStore> store) : store_(std::move(store)) {}
// Defined here because unique_ptr needs the complete KeyValueStore to delete it, and the header
// only declares that class.
StorePrefs::~StorePrefs() = default;

bool StorePrefs::HasKey(const std::string& key) const { return store_->HasKey(key); }
int StorePrefs::GetInt(const std::string& key, int def) const { return store_->GetInt(key, def); }
float StorePrefs::GetFloat(const std::string& key, float def) const { return store_->GetFloat(key, def); }
std::string StorePrefs::GetString(const std::string& key, const std::string& def) const {
  return store_->GetText(key, def);
}

void StorePrefs::SetInt(const std::string& key, int v) { Written(store_->SetInt(key, v), key); }
void StorePrefs::SetFloat(const std::string& key, float v) { Written(store_->SetFloat(key, v), key); }
void StorePrefs::SetString(const std::string& key, const std::string& v) { Written(store_->SetText(key, v), key); }

const std::string& StorePrefs::Problem() const { return store_->Problem(); }

void StorePrefs::Written(bool ok, const std::string& key) const {
  if (!ok) LogWarning("setting \"" + key + "\" kept for this run only: " + store_->Problem());
}

}  // namespace sk
