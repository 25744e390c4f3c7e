// The PostgreSQL engine of the store, through libpq. Transactions run at READ COMMITTED: every
// balance check of the service is a conditional UPDATE (or an INSERT that conflicts), which
// PostgreSQL re-evaluates on the newest row version after waiting for a concurrent writer, so two
// processes can never both spend the same coins.
#include <libpq-fe.h>

#include <optional>
#include <regex>
#include <unordered_map>
#include <vector>

#include "backend/store.h"

namespace sk::backend::store {
namespace {

DbError ErrorOf(PGconn* conn, const PGresult* res) {
  std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  if (msg.empty()) msg = PQerrorMessage(conn);
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  DbError::Kind kind = DbError::Kind::kOther;
  if (state) {
    std::string s = state;
    if (s == "23505") kind = DbError::Kind::kUniqueViolation;
    if (s == "40001" || s == "40P01") kind = DbError::Kind::kRetry;
  }
  return DbError(msg, kind);
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// Sends a statement with BEGIN before it and/or COMMIT after it in one go (libpq's pipeline
// mode): one round trip instead of up to three. Answers the statement's result; a COMMIT that the
// server refused, or that may have reached it before the link went, is thrown.
ResultPtr Pipelined(PGconn* conn, bool begin, const char* statement, int count, const char* const* values,
                    bool commit) {
  if (PQenterPipelineMode(conn) != 1) throw ErrorOf(conn, nullptr);
  bool sent = (!begin || PQsendQueryParams(conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1) &&
              PQsendQueryPrepared(conn, statement, count, values, nullptr, nullptr, 0) == 1 &&
              (!commit || PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1) &&
              PQpipelineSync(conn) == 1;
  // Each command's result (or "aborted" after one that failed), each followed by a null, then
  // the sync. A broken connection ends it with nulls.
  const int expected = 1 + int(begin) + int(commit);
  std::vector<ResultPtr> results;
  if (sent) {
    for (int nulls = 0; nulls < 3;) {
      ResultPtr r(PQgetResult(conn));
      if (!r) {
        ++nulls;
        if (PQstatus(conn) == CONNECTION_BAD) break;
        continue;
      }
      nulls = 0;
      if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) break;
      if (int(results.size()) < expected) results.push_back(std::move(r));
    }
  }
  DbError failure = ErrorOf(conn, nullptr);
  PQexitPipelineMode(conn);
  if (commit && int(results.size()) < expected) {
    // Whether the COMMIT was carried out cannot be known.
    throw DbError(failure.what(), DbError::Kind::kOutcomeUnknown);
  }
  std::size_t at = 0;
  if (begin) {
    if (results.empty()) throw failure;
    if (PQresultStatus(results[0].get()) != PGRES_COMMAND_OK) throw ErrorOf(conn, results[0].get());
    at = 1;
  }
  if (results.size() <= at) throw failure;
  ResultPtr result = std::move(results[at]);
  ExecStatusType st = PQresultStatus(result.get());
  if (commit && (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) &&
      PQresultStatus(results[at + 1].get()) != PGRES_COMMAND_OK) {
    throw ErrorOf(conn, results[at + 1].get());
  }
  return result;
}

class PgQuery final : public PreparedQuery {
 public:
  PgQuery(PGconn* conn, std::string name, bool* pendingBegin, bool* commitNext)
      : conn_(conn), name_(std::move(name)), pendingBegin_(pendingBegin), commitNext_(commitNext) {}
  void BindInt(int index, std::int64_t v) override { Slot(index) = std::to_string(v); }
  void BindText(int index, std::string_view v) override { Slot(index) = std::string(v); }
  void BindNull(int index) override { Slot(index) = std::nullopt; }
  bool Step() override {
    if (!result_) {
      std::vector<const char*> values;
      values.reserve(params_.size());
      for (const auto& p : params_) values.push_back(p ? p->c_str() : nullptr);
      if (*pendingBegin_ || *commitNext_) {
        bool begin = *pendingBegin_, commit = *commitNext_;
        *pendingBegin_ = false;
        *commitNext_ = false;
        result_ = Pipelined(conn_, begin, name_.c_str(), int(values.size()), values.data(), commit);
      } else {
        result_.reset(PQexecPrepared(conn_, name_.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0));
      }
      ExecStatusType st = result_ ? PQresultStatus(result_.get()) : PGRES_FATAL_ERROR;
      if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        DbError e = ErrorOf(conn_, result_.get());
        result_.reset();
        throw e;
      }
      row_ = -1;
    }
    ++row_;
    return row_ < PQntuples(result_.get());
  }
  std::int64_t Int(int col) const override {
    const char* v = PQgetvalue(result_.get(), row_, col);
    if (*v == 't') return 1;  // booleans read as 0 or 1, as SQLite answers them
    if (*v == 'f') return 0;
    return std::strtoll(v, nullptr, 10);
  }
  std::string Text(int col) const override {
    return std::string(PQgetvalue(result_.get(), row_, col), std::size_t(PQgetlength(result_.get(), row_, col)));
  }
  bool IsNull(int col) const override { return PQgetisnull(result_.get(), row_, col) != 0; }
  void Reset() override {
    result_.reset();
    params_.clear();
  }

 private:
  std::optional<std::string>& Slot(int index) {
    if (int(params_.size()) < index) params_.resize(std::size_t(index));
    return params_[std::size_t(index - 1)];
  }
  PGconn* conn_;
  std::string name_;
  bool* pendingBegin_;  // the connection's: its transaction begins with this statement
  bool* commitNext_;    // the connection's: its transaction ends with this statement
  std::vector<std::optional<std::string>> params_;
  ResultPtr result_;
  int row_ = -1;
};

class PgConnection final : public Connection {
 public:
  explicit PgConnection(const std::string& conninfo) {
    // The caller's own settings come last and win over these defaults.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "skirmish-backend", conninfo.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
      PQfinish(conn_);
      conn_ = nullptr;
      throw DbError("cannot connect to PostgreSQL: " + msg);
    }
    // Notices (such as "relation already exists, skipping") are not the service's business.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~PgConnection() override {
    cache_.clear();
    PQfinish(conn_);
  }

  void Exec(const std::string& sql) override {
    if (pendingBegin_) {
      pendingBegin_ = false;
      Run("BEGIN");
    }
    Run(sql);
  }
  void Run(const std::string& sql) {
    ResultPtr r(PQexec(conn_, sql.c_str()));
    ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw ErrorOf(conn_, r.get());
  }
  Statement Prepare(const char* sql) override {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      std::string name = "q" + std::to_string(cache_.size());
      ResultPtr r(PQprepare(conn_, name.c_str(), sql, 0, nullptr));
      if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw ErrorOf(conn_, r.get());
      it = cache_.emplace(sql, std::make_unique<PgQuery>(conn_, name, &pendingBegin_, &commitNext_)).first;
    }
    return Statement(it->second.get());
  }
  // BEGIN waits for the transaction's first statement and goes with it; a transaction that ran
  // nothing ends without a word to the server.
  void Begin(bool) override {
    pendingBegin_ = true;
    commitNext_ = false;
  }
  void CommitAfterNext() override { commitNext_ = true; }
  void Commit() override { End("COMMIT"); }
  void Rollback() override { End("ROLLBACK"); }
  bool InTransaction() const override { return pendingBegin_ || PQtransactionStatus(conn_) != PQTRANS_IDLE; }
  bool Healthy() const override { return PQstatus(conn_) == CONNECTION_OK; }

 private:
  void End(const char* word) {
    commitNext_ = false;
    // Nothing begun on the server, or already committed with the last statement.
    if (pendingBegin_ || PQtransactionStatus(conn_) == PQTRANS_IDLE) {
      pendingBegin_ = false;
      return;
    }
    Run(word);
  }

  PGconn* conn_ = nullptr;
  bool pendingBegin_ = false;
  bool commitNext_ = false;
  std::unordered_map<const char*, std::unique_ptr<PgQuery>> cache_;
};

class PgStore final : public Store {
 public:
  explicit PgStore(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  Dialect dialect() const override { return Dialect::kPostgres; }
  std::unique_ptr<Connection> Connect() override { return std::make_unique<PgConnection>(conninfo_); }
  std::string Describe() const override { return RedactConninfo(conninfo_); }
  std::int64_t ReadVersion(Connection& c) override {
    c.Exec("CREATE TABLE IF NOT EXISTS schema_version(version BIGINT NOT NULL)");
    Statement s = c.Prepare("SELECT max(version) FROM schema_version");
    if (!s.Step() || s.IsNull(0)) return 0;
    return s.Int(0);
  }
  void WriteVersion(Connection& c, std::int64_t version) override {
    c.Exec("DELETE FROM schema_version");
    c.Exec("INSERT INTO schema_version(version) VALUES(" + std::to_string(version) + ")");
  }
  void LockForMigration(Connection& c) override {
    // Any constant will do, as long as every build uses the same one.
    c.Exec("SELECT pg_advisory_xact_lock(5307221)");
  }

 private:
  std::string conninfo_;
};

}  // namespace

std::unique_ptr<Store> OpenPostgres(const std::string& conninfo) { return std::make_unique<PgStore>(conninfo); }

std::string RedactConninfo(const std::string& conninfo) {
  // URI form: postgresql://user:secret@host/...; key=value form: password=secret or 'se cret'.
  static const std::regex uri(R"(^(postgres(?:ql)?://[^:/@]*):[^@]*@)");
  static const std::regex pair(R"(password\s*=\s*('([^'\\]|\\.)*'|\S+))");
  static const std::regex query(R"(([?&]password=)[^&]*)");
  if (conninfo.rfind("postgres", 0) == 0 && conninfo.find("://") != std::string::npos) {
    return std::regex_replace(std::regex_replace(conninfo, uri, "$1:***@"), query, "$1***");
  }
  return std::regex_replace(conninfo, pair, "password=***");
}

}  // namespace sk::backend::store
