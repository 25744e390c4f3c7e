// The service's storage: one interface, two engines. SQLite is the embedded default (one file, one
// writer at a time); PostgreSQL (through libpq) lets several service processes share one database.
//
// The service writes its SQL once, with PostgreSQL's numbered parameters ($1, $2, ...), which the
// SQLite engine rewrites to its own (?1, ?2, ...). Only what the two engines spell differently
// goes through Dialect: the schema's column types (see migrations.cpp) and how a write
// transaction begins. Internal to backend/.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sk::backend::store {

enum class Dialect { kSqlite, kPostgres };

struct DbError : std::runtime_error {
  // kOutcomeUnknown: the link went while a COMMIT was on its way, so the transaction may or may
  // not have been applied; it is never tried again.
  enum class Kind { kOther, kUniqueViolation, kRetry, kOutcomeUnknown };
  DbError(const std::string& what, Kind k = Kind::kOther) : std::runtime_error(what), kind(k) {}
  Kind kind;
};

// One prepared statement, executed with the parameters bound since the last reset. Used by one
// thread at a time through Statement below.
class PreparedQuery {
 public:
  virtual ~PreparedQuery() = default;
  virtual void BindInt(int index, std::int64_t v) = 0;
  virtual void BindText(int index, std::string_view v) = 0;
  virtual void BindNull(int index) = 0;
  virtual bool Step() = 0;  // true while a row is available
  virtual std::int64_t Int(int col) const = 0;
  virtual std::string Text(int col) const = 0;
  virtual bool IsNull(int col) const = 0;
  virtual void Reset() = 0;  // drops the rows and the bound parameters
};

// A statement in use: binds parameters (1-based), runs on the first Step, resets when it goes.
class Statement {
 public:
  explicit Statement(PreparedQuery* q) : q_(q) {}
  ~Statement() { q_->Reset(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t v) {
    q_->BindInt(index, v);
    return *this;
  }
  Statement& Bind(int index, std::string_view v) {
    q_->BindText(index, v);
    return *this;
  }
  Statement& BindNull(int index) {
    q_->BindNull(index);
    return *this;
  }
  bool Step() { return q_->Step(); }
  void Run() {
    while (Step()) {
    }
  }
  std::int64_t Int(int col) const { return q_->Int(col); }
  std::string Text(int col) const { return q_->Text(col); }
  bool IsNull(int col) const { return q_->IsNull(col); }

 private:
  PreparedQuery* q_;
};

// One connection to the database with its cache of prepared statements. One thread at a time.
class Connection {
 public:
  virtual ~Connection() = default;
  // Runs SQL without parameters (may hold several statements).
  virtual void Exec(const std::string& sql) = 0;
  // Statements are cached by the address of their literal SQL text.
  virtual Statement Prepare(const char* sql) = 0;
  virtual void Begin(bool write) = 0;
  // The next statement is the transaction's last: PostgreSQL sends COMMIT along with it (one
  // round trip fewer), and Commit() or Rollback() after it have nothing left to do. Call it only
  // where every refusal that may follow that statement leaves the transaction without changes.
  // A statement that fails takes the transaction down with it, as any failed statement does.
  virtual void CommitAfterNext() {}
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // False once the link to the server is gone; such a connection is dropped, not pooled.
  virtual bool Healthy() const { return true; }
};

class Store {
 public:
  virtual ~Store() = default;
  virtual Dialect dialect() const = 0;
  virtual std::unique_ptr<Connection> Connect() = 0;
  // What the store is, for messages: the file, or the server without its password.
  virtual std::string Describe() const = 0;
  // Schema version as recorded in the database; 0 for an empty one. Inside a write transaction.
  virtual std::int64_t ReadVersion(Connection& c) = 0;
  virtual void WriteVersion(Connection& c, std::int64_t version) = 0;
  // Taken inside the migration's transaction, so that processes starting together migrate once.
  virtual void LockForMigration(Connection& c) = 0;
};

// SQLite file, created when missing. A file that is not a database fails at the first use.
std::unique_ptr<Store> OpenSqlite(const std::string& path, int busyTimeoutMs);
// PostgreSQL by libpq connection string: a URI (postgresql://user@host:port/db, with
// ?host=/socket/folder for a Unix socket) or key=value pairs.
std::unique_ptr<Store> OpenPostgres(const std::string& conninfo);

// A libpq connection string with its password replaced by "***", for messages and logs.
std::string RedactConninfo(const std::string& conninfo);

}  // namespace sk::backend::store
