// The SQLite engine of the store: one file, WAL, synchronous=FULL, foreign keys on.
#include <sqlite3.h>

#include <cctype>
#include <unordered_map>

#include "backend/store.h"

namespace sk::backend::store {
namespace {

DbError ErrorOf(sqlite3* db) {
  int code = sqlite3_extended_errcode(db);
  DbError::Kind kind = DbError::Kind::kOther;
  if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) kind = DbError::Kind::kUniqueViolation;
  return DbError(sqlite3_errmsg(db), kind);
}

// $1 -> ?1: the service writes PostgreSQL's parameter form.
std::string ToSqliteParams(const char* sql) {
  std::string out(sql);
  bool quoted = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\'') quoted = !quoted;
    if (!quoted && out[i] == '$' && i + 1 < out.size() && std::isdigit(static_cast<unsigned char>(out[i + 1]))) {
      out[i] = '?';
    }
  }
  return out;
}

class SqliteQuery final : public PreparedQuery {
 public:
  SqliteQuery(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~SqliteQuery() override { sqlite3_finalize(stmt_); }
  void BindInt(int index, std::int64_t v) override { Check(sqlite3_bind_int64(stmt_, index, v)); }
  void BindText(int index, std::string_view v) override {
    Check(sqlite3_bind_text(stmt_, index, v.data(), int(v.size()), SQLITE_TRANSIENT));
  }
  void BindNull(int index) override { Check(sqlite3_bind_null(stmt_, index)); }
  bool Step() override {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw ErrorOf(db_);
  }
  std::int64_t Int(int col) const override { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const override {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  bool IsNull(int col) const override { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  void Reset() override {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw ErrorOf(db_);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(const std::string& path, int busyTimeoutMs) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError(msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // WAL lets reads run beside the single writer; FULL makes a commit survive a power cut, which a
    // currency ledger needs.
    try {
      Exec("PRAGMA journal_mode=WAL");
      Exec("PRAGMA synchronous=FULL");
      Exec("PRAGMA foreign_keys=ON");
    } catch (const DbError&) {
      sqlite3_close(db_);  // the destructor does not run for a constructor that throws
      throw;
    }
  }
  ~SqliteConnection() override {
    cache_.clear();
    sqlite3_close(db_);
  }

  void Exec(const std::string& sql) override {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string text = msg ? msg : sqlite3_errmsg(db_);
      sqlite3_free(msg);
      DbError e = ErrorOf(db_);
      throw DbError(text, e.kind);
    }
  }
  Statement Prepare(const char* sql) override {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      std::string text = ToSqliteParams(sql);
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v3(db_, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        throw ErrorOf(db_);
      }
      it = cache_.emplace(sql, std::make_unique<SqliteQuery>(db_, stmt)).first;
    }
    return Statement(it->second.get());
  }
  void Begin(bool write) override { Exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  void Commit() override { Exec("COMMIT"); }
  void Rollback() override { Exec("ROLLBACK"); }
  bool InTransaction() const override { return !sqlite3_get_autocommit(db_); }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, std::unique_ptr<SqliteQuery>> cache_;
};

class SqliteStore final : public Store {
 public:
  SqliteStore(std::string path, int busyTimeoutMs) : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs) {}
  Dialect dialect() const override { return Dialect::kSqlite; }
  std::unique_ptr<Connection> Connect() override { return std::make_unique<SqliteConnection>(path_, busyTimeoutMs_); }
  std::string Describe() const override { return path_; }
  std::int64_t ReadVersion(Connection& c) override {
    Statement s = c.Prepare("PRAGMA user_version");
    s.Step();
    return s.Int(0);
  }
  void WriteVersion(Connection& c, std::int64_t version) override {
    c.Exec("PRAGMA user_version = " + std::to_string(version));
  }
  void LockForMigration(Connection&) override {}  // BEGIN IMMEDIATE already holds the write lock

 private:
  std::string path_;
  int busyTimeoutMs_;
};

}  // namespace

std::unique_ptr<Store> OpenSqlite(const std::string& path, int busyTimeoutMs) {
  return std::make_unique<SqliteStore>(path, busyTimeoutMs);
}

}  // namespace sk::backend::store
