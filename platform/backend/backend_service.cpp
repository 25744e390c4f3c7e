/*
 * Gives the backend client a time source its worker threads can read, and at the start of every
 * frame refreshes that time before running the answers that are in.
 */
#include "platform/backend/backend_service.h"

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/net/identity.h"

namespace sk {

BackendService::BackendService(BackendServiceSettings settings, Clock& clock)
    : clock_(clock),
      now_(std::make_shared<std::atomic<std::int64_t>>(static_cast<std::int64_t>(clock.UtcNow()))),
      deviceId_(std::move(settings.deviceIdentifier)) {
  // A clock set by the caller is kept; otherwise the lambda holds its own reference to the atomic,
  // so workers never touch this object.
  if (!settings.client.clock) {
    settings.client.clock = [now = now_] { return now->load(std::memory_order_relaxed); };
  }
  client_ = BackendClient::Create(settings.client, &setupError_);
  if (!setupError_.empty()) LogError("backend client not set up: " + setupError_);
}

BackendService::~BackendService() = default;

std::string BackendService::DeviceIdentifier() const {
  return deviceId_.empty() ? net::DeviceIdentifier() : deviceId_;
}

void BackendService::BeforeFrame() {
  now_->store(static_cast<std::int64_t>(clock_.UtcNow()), std::memory_order_relaxed);
  client_->Pump();
}

}  // namespace sk
