// The backend client as a service of the world.
//
// The service owns the game's BackendClient and pumps it at the start of every frame
// (BeforeFrame, before the fixed steps), so every backend callback runs on the main thread,
// between two frames' worth of game code and never inside the call that sent the request. A
// callback may do anything a frame callback may do: change objects, destroy them, load a scene,
// send further requests (their answers come in a later frame).
//
// The service also says who this device is: the identifier the account is tied to.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/backend/backend_client.h"
#include "platform/core/world.h"

namespace sk {

class Clock;

struct BackendServiceSettings {
  // Its `clock` may stay empty: in embedded mode the service then follows the platform clock
  // given to the constructor (the virtual clock of a headless run), sampled once per frame.
  BackendClientSettings client;
  // Stands in for the device's own identifier (several "devices" on one machine, tests).
  // Empty: net::DeviceIdentifier().
  std::string deviceIdentifier;
};

class BackendService final : public Service {
 public:
  BackendService(BackendServiceSettings settings, Clock& clock);
  ~BackendService() override;
  BackendService(const BackendService&) = delete;
  BackendService& operator=(const BackendService&) = delete;

  BackendClient& client() { return *client_; }
  // Empty when the client was set up; otherwise why not (every operation then fails with it).
  const std::string& setupError() const { return setupError_; }
  // The identifier this device signs in with when it has none stored yet.
  std::string DeviceIdentifier() const;

  void BeforeFrame() override;

 private:
  Clock& clock_;
  // The embedded service reads the time on its worker threads; it gets a copy taken on the
  // main thread, never the platform clock itself.
  std::shared_ptr<std::atomic<std::int64_t>> now_;
  std::string deviceId_;
  std::string setupError_;
  std::unique_ptr<BackendClient> client_;
};

// Guards backend callbacks of an object that may be gone when the answer arrives (the game
// state is destroyed on the way home from a match while its grant is in flight). Wrap each
// callback; a wrapped callback does nothing once the guard is destroyed. Main thread only.
class AnswerGuard {
 public:
  AnswerGuard() = default;
  AnswerGuard(const AnswerGuard&) = delete;
  AnswerGuard& operator=(const AnswerGuard&) = delete;

  template <class F>
  auto operator()(F f) const {
    return [alive = std::weak_ptr<const char>(alive_), f = std::move(f)](const auto&... args) {
      if (!alive.expired()) f(args...);
    };
  }

 private:
  std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

}  // namespace sk
