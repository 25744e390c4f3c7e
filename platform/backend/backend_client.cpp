#include "platform/backend/backend_client.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "backend/secure_random.h"
#include "platform/backend/transport.h"
#include "platform/storage/persist.h"
#include "platform/net/web_request.h"

namespace sk {

using backend::Result;
using backend_transport::Transport;

struct BackendClient::Impl {
  using Delivery = std::function<void()>;  // runs on the main thread
  using Job = std::function<Delivery()>;   // runs on a worker thread

  // Shared by the workers, which use it through raw pointers; Stop joins them before it is
  // destroyed.
  std::unique_ptr<Transport> transport;
  std::string ticket;   // main thread only

  // Grants that could not reach the server (HTTP mode): a match's coins or a video's diamonds
  // the player has earned. They are kept, in the data folder when there is one, and sent again
  // with their request keys after the next sign-in, so the service credits each exactly once
  // however many times it arrives.
  struct PendingGrant {
    std::int32_t amount = 0;
    std::string currency;
  };
  std::mutex outboxMutex;
  std::map<std::string, PendingGrant> outbox;  // by request key
  // Keys of kept grants now queued or on their way, so that two sign-ins close together do not
  // send the same grant twice. Guarded by outboxMutex.
  std::set<std::string> outboxSending;
  // Empty in embedded mode or without a data folder; the outbox then lives in memory only.
  std::filesystem::path outboxFile;

  void LoadOutbox() {
    if (outboxFile.empty()) return;
    std::ifstream in(outboxFile);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (!doc.is_object()) return;  // a damaged file: what it held cannot be trusted as earned
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      const auto& v = it.value();
      if (v.is_object() && v.contains("amount") && v["amount"].is_number_integer() && v.contains("currency") &&
          v["currency"].is_string()) {
        outbox[it.key()] = PendingGrant{v["amount"].get<std::int32_t>(), v["currency"].get<std::string>()};
      }
    }
  }
  // Under outboxMutex. Written whole to a new file that then replaces the old one, so a crash
  // leaves one or the other.
  void SaveOutbox() {
    if (outboxFile.empty()) return;
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, g] : outbox) doc[key] = {{"amount", g.amount}, {"currency", g.currency}};
    std::filesystem::path tmp = outboxFile;
    tmp += ".new";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << doc.dump();
      if (!out) return;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, outboxFile, ec);
    // A page copies its files to the browser's storage: soon, never waiting here (the main
    // thread may want this lock while it makes the copy).
    storage::NoteChanged();
  }
  // Runs on a worker thread: what a grant's outcome means for the outbox.
  void Settled(const std::string& key, std::int32_t amount, const std::string& currency,
               const Result<Balance>& r) {
    std::lock_guard<std::mutex> lock(outboxMutex);
    outboxSending.erase(key);
    bool unreachable = !r && r.error().code == ErrorCode::kNetwork;
    if (unreachable && !transport->embedded()) {
      if (!outbox.count(key)) {
        outbox[key] = PendingGrant{amount, currency};
        SaveOutbox();
      }
    } else if (outbox.erase(key)) {
      SaveOutbox();  // credited, or refused for good (the refusal is not the network's doing)
    }
  }
  // Runs on the sign-in's worker, with the ticket just issued and before the sign-in is
  // answered: the game reads the balances right after signing in, and they must hold these.
  void ResendPendingGrants(const std::string& ticket) {
    std::vector<std::pair<std::string, PendingGrant>> send;
    {
      std::lock_guard<std::mutex> lock(outboxMutex);
      for (const auto& [key, g] : outbox) {
        if (outboxSending.insert(key).second) send.emplace_back(key, g);
      }
    }
    for (const auto& [key, g] : send) Settled(key, g.amount, g.currency, transport->Grant(ticket, g.amount, g.currency, key));
  }
  std::string titleId;  // main thread only; the transport keeps its own copy

  mutable std::mutex mutex;
  std::condition_variable workAvailable;
  std::condition_variable idleChanged;
  std::deque<Job> jobs;
  // In the order the jobs finished, which with several workers need not be the order they were
  // sent.
  std::vector<Delivery> answered;
  // Jobs a worker has taken and not yet answered.
  std::size_t running = 0;
  std::size_t pending = 0;  // sent, callback not yet run
  bool stopping = false;
  std::vector<std::thread> workers;

  void Start(int threads) {
    for (int i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Set under the lock; otherwise a worker that had just tested the condition but was not yet
      // waiting could miss the wake-up, and join would hang.
      stopping = true;
    }
    workAvailable.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
    answered.clear();  // their callbacks never run, and are destroyed here on the owner's thread
  }

  // Requests already sent are carried out even when the client is going away, so a grant or a
  // purchase made just before leaving still reaches the service.
  void Work() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        workAvailable.wait(lock, [&] { return stopping || !jobs.empty(); });
        // Waking to an empty queue means stopping. While jobs remain, a stopping worker goes on
        // taking them.
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
        // Raised under the same lock as the pop, so WaitIdle cannot see an empty queue and no
        // running job while this one is in between.
        ++running;
      }
      // Runs without the lock, so a slow request holds up neither Send nor the other workers.
      Delivery delivery = job();
      job = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Stored before running drops, under one lock, so once WaitIdle reports idle the answers
        // are there for Pump.
        answered.push_back(std::move(delivery));
        --running;
      }
      idleChanged.notify_all();
    }
  }

  BackendError MakeError(const char* op, const backend::Error& e) const {
    BackendError out;
    out.code = e.code;
    out.message = e.message;
    // With no detail, a failed purchase over HTTP reads "backend buy item failed: " and the
    // message, then the code's name and "http" in brackets.
    out.report = std::string("backend ") + op + " failed: " + e.message + " (" +
                 std::string(backend::ErrorCodeName(e.code)) + (e.detail.empty() ? "" : ", " + e.detail) +
                 (transport->embedded() ? ", embedded)" : ", http)");
    return out;
  }

  // Queues work and arranges for at most one of done and failed to run, later, from Pump. Either
  // may be null. Neither runs if the client is destroyed first.
  template <class T, class Work>
  void Send(const char* op, Work work, OnSuccess<T> done, OnFailure failed) {
    Job job = [this, op, work = std::move(work), done = std::move(done), failed = std::move(failed)]() mutable {
      Result<T> result = [&]() -> Result<T> {
        // An exception that left the worker's thread function would end the program, so it becomes
        // an ordinary failure.
        try {
          return work();
        } catch (const std::exception& e) {
          return backend::Error{ErrorCode::kServerError, std::string("the request failed: ") + e.what(), ""};
        }
      }();
      return Delivery([this, op, result = std::move(result), done = std::move(done), failed = std::move(failed)] {
        if (result) {
          if (done) done(result.value());
        } else if (failed) {
          failed(MakeError(op, result.error()));
        }
      });
    };
    {
      std::lock_guard<std::mutex> lock(mutex);
      jobs.push_back(std::move(job));
      // Counted under the same lock as the push; a fast answer could otherwise be delivered first
      // and take the unsigned count below zero.
      ++pending;
    }
    workAvailable.notify_one();
  }
};

BackendClient::BackendClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Blocks until the requests already queued have been carried out. The threads must be joined
// before Impl goes, as destroying a joinable thread ends the program.
BackendClient::~BackendClient() { impl_->Stop(); }

std::unique_ptr<BackendClient> BackendClient::Create(const BackendClientSettings& settings, std::string* error) {
  auto impl = std::make_unique<Impl>();
  bool embedded = settings.backendUrl.empty();
  std::string problem;
  impl->transport = embedded ? backend_transport::MakeEmbedded(settings, &problem)
                             : backend_transport::MakeHttp(settings, &problem);
  // A transport that could not be made is replaced, so the caller gets a client either way and
  // learns of the problem only through error.
  if (!impl->transport) impl->transport = backend_transport::MakeBroken(embedded, problem);
  if (error) *error = problem;
  impl->titleId = settings.titleId;
  impl->transport->SetTitleId(settings.titleId);
  if (!embedded && !settings.dataFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(settings.dataFolder, ec);
    impl->outboxFile = settings.dataFolder / "backend-pending-grants.json";
    impl->LoadOutbox();
  }
  // Zero or a negative setting takes the default: 2 threads embedded, 4 over HTTP.
  int threads = settings.workerThreads > 0 ? settings.workerThreads : (embedded ? 2 : 4);
  impl->Start(threads);
  return std::unique_ptr<BackendClient>(new BackendClient(std::move(impl)));
}

void BackendClient::SignIn(const std::string& customId, bool createAccount, OnSuccess<SignInResult> done,
                           OnFailure failed) {
  Transport* t = impl_->transport.get();
  Impl* impl = impl_.get();
  // The ticket is taken on the main thread, when the answer is delivered, so requests sent before
  // that keep the ticket they were sent with.
  OnSuccess<backend::Session> keep = [impl, done = std::move(done)](const backend::Session& s) {
    impl->ticket = s.ticket;
    if (done) done(SignInResult{s.playerId, s.newlyCreated});
  };
  impl_->Send<backend::Session>("sign-in",
                                [t, impl, customId, createAccount] {
                                  auto r = t->SignIn(customId, createAccount);
                                  if (r) impl->ResendPendingGrants(r.value().ticket);
                                  return r;
                                },
                                std::move(keep), std::move(failed));
}

void BackendClient::SetDisplayName(const std::string& displayName, OnSuccess<std::string> done, OnFailure failed) {
  Transport* t = impl_->transport.get();
  // The ticket is copied while the job is built, on the calling thread, because a worker must not
  // read impl_->ticket. The requests below do the same.
  impl_->Send<std::string>("set display name",
                           [t, ticket = impl_->ticket, displayName] { return t->SetDisplayName(ticket, displayName); },
                           std::move(done), std::move(failed));
}

void BackendClient::ReadProfile(const std::string& playerId, OnSuccess<Profile> done, OnFailure failed) {
  Transport* t = impl_->transport.get();
  impl_->Send<Profile>("read profile", [t, ticket = impl_->ticket, playerId] { return t->ReadProfile(ticket, playerId); },
                       std::move(done), std::move(failed));
}

void BackendClient::ReadPlayerData(const std::string& playerId, OnSuccess<PlayerData> done, OnFailure failed) {
  Transport* t = impl_->transport.get();
  impl_->Send<PlayerData>("read player data",
                          [t, ticket = impl_->ticket, playerId] { return t->ReadPlayerData(ticket, playerId); },
                          std::move(done), std::move(failed));
}

void BackendClient::WritePlayerData(PlayerData data, OnSuccess<WriteDone> done, OnFailure failed) {
  Transport* t = impl_->transport.get();
  // The wrapper itself is never null, so Send's own test does not cover a null done; it is tested
  // here.
  OnSuccess<backend::Done> wrap = [done = std::move(done)](const backend::Done&) {
    if (done) done(WriteDone{});
  };
  impl_->Send<backend::Done>(
      "write player data", [t, ticket = impl_->ticket, data = std::move(data)] { return t->WritePlayerData(ticket, data); },
      std::move(wrap), std::move(failed));
}

void BackendClient::ReadTitleData(OnSuccess<TitleData> done, OnFailure failed) {
  Transport* t = impl_->transport.get();
  impl_->Send<TitleData>("read title data", [t, ticket = impl_->ticket] { return t->ReadTitleData(ticket); },
                         std::move(done), std::move(failed));
}

void BackendClient::ReadServerTime(OnSuccess<ServerTime> done, OnFailure failed) {
  Transport* t = impl_->transport.get();
  impl_->Send<ServerTime>("read server time", [t, ticket = impl_->ticket] { return t->ReadServerTime(ticket); },
                          std::move(done), std::move(failed));
}

void BackendClient::ReadCatalog(OnSuccess<std::vector<CatalogEntry>> done, OnFailure failed) {
  Transport* t = impl_->transport.get();
  impl_->Send<std::vector<CatalogEntry>>("read catalog", [t, ticket = impl_->ticket] { return t->ReadCatalog(ticket); },
                                         std::move(done), std::move(failed));
}

void BackendClient::ReadInventory(OnSuccess<Inventory> done, OnFailure failed) {
  Transport* t = impl_->transport.get();
  impl_->Send<Inventory>("read inventory", [t, ticket = impl_->ticket] { return t->ReadInventory(ticket); },
                         std::move(done), std::move(failed));
}

void BackendClient::BuyItem(const std::string& itemId, std::int32_t price, const std::string& currency,
                            OnSuccess<PurchaseReceipt> done, OnFailure failed) {
  Transport* t = impl_->transport.get();
  // The key is drawn once, as the job is built, so it stands for this one purchase; another call
  // gets another key.
  impl_->Send<PurchaseReceipt>(
      "buy item",
      [t, ticket = impl_->ticket, itemId, price, currency, key = RandomHex(16)] {
        return t->Buy(ticket, itemId, price, currency, key);
      },
      std::move(done), std::move(failed));
}

// Over HTTP a network failure still reaches failed although the grant is kept and will be resent.
// A caller that answered by granting again would send a new key, and the player could be credited
// twice.
void BackendClient::GrantCurrency(std::int32_t amount, const std::string& currency, OnSuccess<Balance> done,
                                  OnFailure failed) {
  Transport* t = impl_->transport.get();
  Impl* impl = impl_.get();
  impl_->Send<Balance>("grant currency",
                       [t, impl, ticket = impl_->ticket, amount, currency, key = RandomHex(16)] {
                         auto r = t->Grant(ticket, amount, currency, key);
                         // Done on the worker, before the answer is delivered, so the outbox is
                         // right even if the client goes away and the callback never runs.
                         impl->Settled(key, amount, currency, r);
                         return r;
                       },
                       std::move(done), std::move(failed));
}

std::size_t BackendClient::PendingGrantCount() const {
  std::lock_guard<std::mutex> lock(impl_->outboxMutex);
  // Includes grants being resent, which stay in the outbox until Settled removes them.
  return impl_->outbox.size();
}

std::shared_ptr<net::WebRequest> BackendClient::StartConnectivityCheck() {
  return impl_->transport->StartConnectivityCheck();
}

void BackendClient::Pump() {
  std::vector<Impl::Delivery> ready;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Swapped out so that callbacks run without the lock and can send new requests. Answers that
    // arrive meanwhile wait for the next Pump.
    ready.swap(impl_->answered);
  }
  for (Impl::Delivery& d : ready) {
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      // Lowered before the callback runs, so a callback that asks for PendingCount does not count
      // its own request.
      --impl_->pending;
    }
    d();
  }
}

std::size_t BackendClient::PendingCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->pending;
}

bool BackendClient::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // Idle concerns the workers only; answers may still be waiting for Pump. On a timeout the result
  // is whether the condition holds by then.
  return impl_->idleChanged.wait_for(lock, timeout, [&] { return impl_->jobs.empty() && impl_->running == 0; });
}

bool BackendClient::Drain(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Loops because a callback may send more requests. The deadline covers all rounds: of 500 ms, a
  // first round of 300 leaves 200. With a timeout of zero it returns false if anything is pending,
  // without pumping.
  while (PendingCount() > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    WaitIdle(left);
    Pump();
  }
  return true;
}

bool BackendClient::IsEmbedded() const { return impl_->transport->embedded(); }

void BackendClient::SetTitleId(const std::string& titleId) {
  impl_->titleId = titleId;
  impl_->transport->SetTitleId(titleId);
}

const std::string& BackendClient::TitleId() const { return impl_->titleId; }

// Says only that a ticket is held; a request the service refuses does not clear it.
bool BackendClient::IsSignedIn() const { return !impl_->ticket.empty(); }

void BackendClient::OverrideSessionTicketForTesting(const std::string& ticket) { impl_->ticket = ticket; }

}  // namespace sk
