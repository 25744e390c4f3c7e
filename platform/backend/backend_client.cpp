#include "platform/backend/backend_client.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "backend/secure_random.h"
#include "platform/backend/transport.h"
#include "platform/net/web_request.h"

namespace sk {

using backend::Result;
using backend_transport::Transport;

struct BackendClient::Impl {
  using Delivery = std::function<void()>;  // runs on the main thread
  using Job = std::function<Delivery()>;   // runs on a worker thread

  std::unique_ptr<Transport> transport;
  std::string ticket;   // main thread only
  std::string titleId;  // main thread only; the transport keeps its own copy

  mutable std::mutex mutex;
  std::condition_variable workAvailable;
  std::condition_variable idleChanged;
  std::deque<Job> jobs;
  std::vector<Delivery> answered;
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
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
        ++running;
      }
      Delivery delivery = job();
      job = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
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
    out.report = std::string("backend ") + op + " failed: " + e.message + " (" +
                 std::string(backend::ErrorCodeName(e.code)) + (e.detail.empty() ? "" : ", " + e.detail) +
                 (transport->embedded() ? ", embedded)" : ", http)");
    return out;
  }

  template <class T, class Work>
  void Send(const char* op, Work work, OnSuccess<T> done, OnFailure failed) {
    Job job = [this, op, work = std::move(work), done = std::move(done), failed = std::move(failed)]() mutable {
      Result<T> result = [&]() -> Result<T> {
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
      ++pending;
    }
    workAvailable.notify_one();
  }
};

BackendClient::BackendClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BackendClient::~BackendClient() { impl_->Stop(); }

std::unique_ptr<BackendClient> BackendClient::Create(const BackendClientSettings& settings, std::string* error) {
  auto impl = std::make_unique<Impl>();
  bool embedded = settings.backendUrl.empty();
  std::string problem;
  impl->transport = embedded ? backend_transport::MakeEmbedded(settings, &problem)
                             : backend_transport::MakeHttp(settings, &problem);
  if (!impl->transport) impl->transport = backend_transport::MakeBroken(embedded, problem);
  if (error) *error = problem;
  impl->titleId = settings.titleId;
  impl->transport->SetTitleId(settings.titleId);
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
  impl_->Send<backend::Session>("sign-in", [t, customId, createAccount] { return t->SignIn(customId, createAccount); },
                                std::move(keep), std::move(failed));
}

void BackendClient::SetDisplayName(const std::string& displayName, OnSuccess<std::string> done, OnFailure failed) {
  Transport* t = impl_->transport.get();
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
  impl_->Send<PurchaseReceipt>(
      "buy item",
      [t, ticket = impl_->ticket, itemId, price, currency, key = RandomHex(16)] {
        return t->Buy(ticket, itemId, price, currency, key);
      },
      std::move(done), std::move(failed));
}

void BackendClient::GrantCurrency(std::int32_t amount, const std::string& currency, OnSuccess<Balance> done,
                                  OnFailure failed) {
  Transport* t = impl_->transport.get();
  impl_->Send<Balance>("grant currency",
                       [t, ticket = impl_->ticket, amount, currency, key = RandomHex(16)] {
                         return t->Grant(ticket, amount, currency, key);
                       },
                       std::move(done), std::move(failed));
}

std::shared_ptr<net::WebRequest> BackendClient::StartConnectivityCheck() {
  return impl_->transport->StartConnectivityCheck();
}

void BackendClient::Pump() {
  std::vector<Impl::Delivery> ready;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ready.swap(impl_->answered);
  }
  for (Impl::Delivery& d : ready) {
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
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
  return impl_->idleChanged.wait_for(lock, timeout, [&] { return impl_->jobs.empty() && impl_->running == 0; });
}

bool BackendClient::Drain(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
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

bool BackendClient::IsSignedIn() const { return !impl_->ticket.empty(); }

void BackendClient::OverrideSessionTicketForTesting(const std::string& ticket) { impl_->ticket = ticket; }

}  // namespace sk
