/*
 * Answers every read from a map in memory and writes each change through to an SQLite table, which
 * is read only while opening. Open runs Load, which judges the file loaded, broken or unavailable;
 * a broken file is renamed and Load runs again on the freed name. A null db_ marks a store that
 * lives in memory only: Write still updates the map but returns false.
 */
#include "platform/storage/key_value_store.h"

#include <sqlite3.h>

#include "platform/storage/persist.h"

#include <chrono>
#include <limits>
#include <system_error>

namespace sk::storage {
namespace {

// These numbers are stored in the kind column, so changing one would make existing rows load as
// another type or be skipped.
enum Kind : int { kInt = 0, kFloat = 1, kText = 2 };

std::string Message(sqlite3* db, int rc) {
  return db ? std::string(sqlite3_errmsg(db)) : std::string(sqlite3_errstr(rc));
}

}  // namespace

struct KeyValueStore::Db {
  sqlite3* handle = nullptr;
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* erase = nullptr;
  // Statements go first, because sqlite3_close refuses to close a connection that still has some.
  // Null pointers are no-ops for these calls, so a partly filled Db can be destroyed as well.
  ~Db() {
    sqlite3_finalize(put);
    sqlite3_finalize(erase);
    sqlite3_close(handle);
  }
};

KeyValueStore::~KeyValueStore() = default;

std::unique_ptr<KeyValueStore> KeyValueStore::Open(const std::filesystem::path& file) {
  std::unique_ptr<KeyValueStore> store(new KeyValueStore());
  store->file_ = file;
  std::string problem;
  LoadOutcome first = store->Load(&problem);
  if (first == LoadOutcome::kLoaded) return store;
  if (first == LoadOutcome::kUnavailable) {
    // Not damage (permissions, a missing folder, a full disk): leave the file alone.
    store->db_.reset();
    store->values_.clear();
    store->problem_ = "key-value store " + file.string() + " cannot be used (" + problem +
                      "); settings are kept in memory for this run only";
    return store;
  }

  // The file is unreadable as a store. Keep it for whoever wants to look, and start afresh.
  store->db_.reset();
  store->values_.clear();
  auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::filesystem::path aside = file;
  // += adds no separator: settings.sqlite at second 1000 becomes settings.sqlite.broken-1000.
  aside += ".broken-" + std::to_string(stamp);
  std::error_code ec;
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    store->problem_ = "key-value store " + file.string() + " is unusable (" + problem +
                      ") and could not be moved aside (" + ec.message() +
                      "); settings are kept in memory for this run only";
    return store;
  }
  // The write-ahead log belongs to the old database and has to leave with it; left behind, it
  // would lie beside the new file under the name SQLite expects for that file's own log.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path side = file;
    side += suffix;
    std::filesystem::path sideAside = aside;
    sideAside += suffix;
    std::filesystem::rename(side, sideAside, ec);  // absent side files are fine
  }
  std::string second;
  if (store->Load(&second) != LoadOutcome::kLoaded) {
    store->db_.reset();
    store->values_.clear();
    store->problem_ = "key-value store " + file.string() + " was broken (" + problem + "), moved to " +
                      aside.string() + ", and a new one could not be made (" + second +
                      "); settings are kept in memory for this run only";
    return store;
  }
  // Set although the store now works, so that the caller can report that the old settings are
  // gone.
  store->problem_ = "key-value store " + file.string() + " was broken (" + problem + "); moved it to " +
                    aside.string() + " and started with defaults";
  return store;
}

// Builds the connection and the map in locals and moves them into the members only at the end, so
// an early return closes the database and leaves db_ and values_ untouched.
KeyValueStore::LoadOutcome KeyValueStore::Load(std::string* problem) {
  // SQLite takes an empty file for a new database; this store never leaves one behind (its table
  // is written by the first open), so an empty file is a damaged one.
  std::error_code ec, walEc;
  std::filesystem::path wal = file_;
  wal += "-wal";
  // A missing file passes, to be created below. So does an empty one with a non-empty log beside
  // it, since committed data may still be in the log alone.
  if (std::filesystem::is_regular_file(file_, ec) && std::filesystem::file_size(file_, ec) == 0 && !ec &&
      (!std::filesystem::exists(wal, walEc) || std::filesystem::file_size(wal, walEc) == 0)) {
    *problem = "the file is empty";
    return LoadOutcome::kBroken;
  }
  auto db = std::make_unique<Db>();
  int rc = sqlite3_open_v2(file_.c_str(), &db->handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Only a file that SQLite calls damaged is moved aside; any other failure leaves it in place.
  auto failed = [&]() {
    // The low byte is the primary result code: SQLITE_CORRUPT_INDEX is 779, and 779 & 0xff is 11,
    // SQLITE_CORRUPT. Without the mask an extended code would pass for a file that is merely
    // unavailable.
    int code = db->handle ? (sqlite3_errcode(db->handle) & 0xff) : rc;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? LoadOutcome::kBroken : LoadOutcome::kUnavailable;
  };
  if (rc != SQLITE_OK) {
    *problem = Message(db->handle, rc);
    return failed();
  }
  // Waits up to two seconds for another process's lock; a lock held longer counts as unavailable,
  // not broken, so the file is not moved.
  sqlite3_busy_timeout(db->handle, 2000);
  auto exec = [&](const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db->handle, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      *problem = msg ? msg : Message(db->handle, SQLITE_ERROR);
      sqlite3_free(msg);
      return false;
    }
    return true;
  };
  // Opening does not yet read the file, so one that is no database first shows itself here. The
  // synchronous setting lasts only as long as the connection and is needed on each open.
  if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL")) return failed();

  // A truncated file opens without complaint; only a check of its pages finds the damage.
  sqlite3_stmt* check = nullptr;
  if (sqlite3_prepare_v2(db->handle, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK) {
    *problem = Message(db->handle, SQLITE_ERROR);
    return failed();
  }
  // One step is enough: a sound database gives the single row "ok", a damaged one gives its
  // problems as rows, of which the first is reported.
  rc = sqlite3_step(check);
  std::string verdict = rc == SQLITE_ROW && sqlite3_column_text(check, 0)
                            ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0))
                            : Message(db->handle, rc);
  sqlite3_finalize(check);
  if (verdict != "ok") {
    *problem = "damaged: " + verdict;
    return rc == SQLITE_ROW ? LoadOutcome::kBroken : failed();
  }
  // `value` has no declared type, so SQLite converts nothing and the type checks below see what
  // Write bound.
  if (!exec("CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value) WITHOUT ROWID")) {
    return failed();
  }

  sqlite3_stmt* all = nullptr;
  if (sqlite3_prepare_v2(db->handle, "SELECT key, kind, value FROM kv", -1, &all, nullptr) != SQLITE_OK) {
    *problem = Message(db->handle, SQLITE_ERROR);
    return failed();
  }
  std::map<std::string, Value> values;
  int skipped = 0;
  // Rows that fit no case are counted but stay in the table until their key is written or deleted.
  while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
    const char* key = reinterpret_cast<const char*>(sqlite3_column_text(all, 0));
    int kind = sqlite3_column_int(all, 1);
    int type = sqlite3_column_type(all, 2);
    if (!key) {
      ++skipped;
    } else if (kind == kInt && type == SQLITE_INTEGER) {
      sqlite3_int64 v = sqlite3_column_int64(all, 2);
      // SQLite integers have 64 bits: 3000000000 exceeds a 32-bit int's 2147483647 and is skipped
      // instead of wrapping to a wrong setting.
      if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        ++skipped;
      } else {
        values[key] = int(v);
      }
    } else if (kind == kFloat && (type == SQLITE_FLOAT || type == SQLITE_INTEGER)) {
      values[key] = float(sqlite3_column_double(all, 2));
    } else if (kind == kText && type == SQLITE_TEXT) {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(all, 2));
      // The byte count keeps a text whole even when it contains a zero byte.
      values[key] = std::string(t, std::size_t(sqlite3_column_bytes(all, 2)));
    } else {
      ++skipped;
    }
  }
  sqlite3_finalize(all);
  // Any end but SQLITE_DONE means rows may be missing, so the partial map is dropped.
  if (rc != SQLITE_DONE) {
    *problem = Message(db->handle, rc);
    return failed();
  }
  if (sqlite3_prepare_v2(db->handle, "INSERT OR REPLACE INTO kv(key, kind, value) VALUES(?1, ?2, ?3)", -1,
                         &db->put, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db->handle, "DELETE FROM kv WHERE key = ?1", -1, &db->erase, nullptr) != SQLITE_OK) {
    *problem = Message(db->handle, SQLITE_ERROR);
    return failed();
  }
  if (skipped > 0) {
    problem_ = "key-value store " + file_.string() + ": ignored " + std::to_string(skipped) +
               " entries of an unknown kind";
  }
  db_ = std::move(db);
  values_ = std::move(values);
  return LoadOutcome::kLoaded;
}

bool KeyValueStore::HasKey(const std::string& key) const { return values_.count(key) > 0; }

int KeyValueStore::GetInt(const std::string& key, int fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  // get_if gives null for another type, so a key last set as a float yields the fallback here;
  // nothing is converted.
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : fallback;
}

float KeyValueStore::GetFloat(const std::string& key, float fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  const float* v = std::get_if<float>(&it->second);
  return v ? *v : fallback;
}

std::string KeyValueStore::GetText(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : fallback;
}

bool KeyValueStore::SetInt(const std::string& key, int value) {
  Value v = value;
  return Write(key, &v);
}
bool KeyValueStore::SetFloat(const std::string& key, float value) {
  Value v = value;
  return Write(key, &v);
}
bool KeyValueStore::SetText(const std::string& key, const std::string& value) {
  Value v = value;
  return Write(key, &v);
}
bool KeyValueStore::DeleteKey(const std::string& key) { return Write(key, nullptr); }

// The map changes before the disk is tried, so later reads in this run see the new value even when
// this returns false.
bool KeyValueStore::Write(const std::string& key, const Value* value) {
  if (value) {
    values_[key] = *value;
  } else {
    values_.erase(key);
  }
  if (!db_) return false;
  sqlite3_stmt* s = value ? db_->put : db_->erase;
  sqlite3_bind_text(s, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  if (value) {
    if (const int* i = std::get_if<int>(value)) {
      sqlite3_bind_int(s, 2, kInt);
      sqlite3_bind_int64(s, 3, *i);
    } else if (const float* f = std::get_if<float>(value)) {
      sqlite3_bind_int(s, 2, kFloat);
      sqlite3_bind_double(s, 3, *f);
    } else {
      const std::string& t = std::get<std::string>(*value);
      sqlite3_bind_int(s, 2, kText);
      sqlite3_bind_text(s, 3, t.data(), int(t.size()), SQLITE_TRANSIENT);
    }
  }
  int rc = sqlite3_step(s);
  // The reset readies the statement for the next Write but keeps its bindings, which is why they
  // are cleared separately.
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc != SQLITE_DONE) {
    // A later successful write does not clear this message.
    problem_ = "key-value store " + file_.string() + ": could not write \"" + key + "\": " +
               sqlite3_errmsg(db_->handle);
    return false;
  }
  // Comes after the statement has finished, so a copy requested here includes the change.
  NoteChanged();
  return true;
}

}  // namespace sk::storage
