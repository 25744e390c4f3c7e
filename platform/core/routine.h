// Timed routines: C++20 coroutines that a component starts and that wait on game time, a
// frame, a physics step or real time between their steps.
//
//   Routine Countdown() {
//     while (left > 0) { Show(left--); co_await WaitSeconds(1); }
//   }
//   StartRoutine(Countdown());
//
// A routine runs at once up to its first wait. It is resumed by the world: physics-step waits
// right after the fixed-step callbacks, frame and time waits after the per-frame callbacks.
// It ends when its body returns, when its owner stops it, or when the owner is destroyed or
// its object deactivated. A routine that captures `this` may rely on the owner being alive
// whenever it runs.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>

namespace sk {

enum class WaitKind : uint8_t { None, Seconds, Realtime, Frame, Step };

class Routine {
 public:
  struct promise_type {
    WaitKind wait = WaitKind::None;
    double amount = 0;

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = o.h_;
      o.h_ = {};
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }
  // The scheduler takes the coroutine over.
  Handle Release() {
    Handle h = h_;
    h_ = {};
    return h;
  }

 private:
  Handle h_;
};

struct WaitAwaiter {
  WaitKind kind;
  double amount;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept {
    h.promise().wait = kind;
    h.promise().amount = amount;
  }
  void await_resume() const noexcept {}
};

// Seconds of game time: stands still while the time scale is 0.
inline WaitAwaiter WaitSeconds(double s) { return {WaitKind::Seconds, s}; }
// Seconds of real time: goes on whatever the time scale.
inline WaitAwaiter WaitRealtime(double s) { return {WaitKind::Realtime, s}; }
// Until the next frame's routine phase.
inline WaitAwaiter WaitFrame() { return {WaitKind::Frame, 0}; }
// Until the next physics step.
inline WaitAwaiter WaitStep() { return {WaitKind::Step, 0}; }

using RoutineId = uint64_t;

}  // namespace sk
