// The persistent key-value store of local settings ("USERID", "GraphicSetting", "DragSetting",
// "Music", ...): integers, floats and texts under text keys.
//
// Every Set is on disk when it returns (one SQLite transaction, WAL, synchronous FULL), so a run
// killed in the middle of a write leaves the old value or the new one, never a broken file. A file
// that is broken anyway (truncated, overwritten, not a database) is reported through Problem(),
// moved aside to "<file>.broken-<unix time>" for inspection, and the store starts empty: the
// game then sees its defaults instead of crashing.
//
// Main thread only; not meant for concurrent use by several processes beyond SQLite's own locking.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace sk::storage {

class KeyValueStore {
 public:
  // Never null. When the file cannot be opened or created at all, the store lives in memory only
  // and Problem() says why.
  static std::unique_ptr<KeyValueStore> Open(const std::filesystem::path& file);
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  bool HasKey(const std::string& key) const;
  // The stored value, or `fallback` when the key is missing or holds another type.
  int GetInt(const std::string& key, int fallback = 0) const;
  float GetFloat(const std::string& key, float fallback = 0.0f) const;
  std::string GetText(const std::string& key, const std::string& fallback = "") const;

  // False when the value could not be written to disk (it is still held for this run, and
  // Problem() says why).
  bool SetInt(const std::string& key, int value);
  bool SetFloat(const std::string& key, float value);
  bool SetText(const std::string& key, const std::string& value);
  bool DeleteKey(const std::string& key);

  // Empty while all is well; otherwise what went wrong with the file, for the log.
  const std::string& Problem() const { return problem_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  using Value = std::variant<int, float, std::string>;
  KeyValueStore() = default;
  bool Write(const std::string& key, const Value* value);  // null: delete
  enum class LoadOutcome { kLoaded, kBroken, kUnavailable };
  LoadOutcome Load(std::string* problem);

  std::filesystem::path file_;
  struct Db;
  std::unique_ptr<Db> db_;
  std::map<std::string, Value> values_;
  std::string problem_;
};

}  // namespace sk::storage
