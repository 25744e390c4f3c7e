// Weak handles to scene objects and components.
//
// A handle tests false once what it points at has been destroyed (at the end of the frame in
// which Destroy was called), so game code never dereferences a dead object. Everything runs
// on the main thread, so the life token's count is a plain integer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace sk {

struct LifeToken {
  bool alive = true;
  uint32_t refs = 1;  // the owner's reference

  static LifeToken* Make() { return new LifeToken(); }
  void Retain() { ++refs; }
  void Release() {
    if (--refs == 0) delete this;
  }
};

// Owned by the thing whose life it tracks; marks the token dead when the owner goes.
class LifeOwner {
 public:
  LifeOwner() : token_(LifeToken::Make()) {}
  ~LifeOwner() {
    token_->alive = false;
    token_->Release();
  }
  LifeOwner(const LifeOwner&) = delete;
  LifeOwner& operator=(const LifeOwner&) = delete;
  LifeToken* token() const { return token_; }
  void Kill() { token_->alive = false; }

 private:
  LifeToken* token_;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // From a live object: T must expose LifeToken* lifeToken() const.
  Ref(T* p) : ptr_(p), token_(p ? p->lifeToken() : nullptr) {
    if (token_) token_->Retain();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}
  Ref(const Ref& o) : ptr_(o.ptr_), token_(o.token_) {
    if (token_) token_->Retain();
  }
  Ref(Ref&& o) noexcept : ptr_(o.ptr_), token_(o.token_) {
    o.ptr_ = nullptr;
    o.token_ = nullptr;
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(ptr_, o.ptr_);
    std::swap(token_, o.token_);
    return *this;
  }
  ~Ref() {
    if (token_) token_->Release();
  }

  T* get() const { return token_ && token_->alive ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }
  void reset() { *this = Ref(); }

 private:
  T* ptr_ = nullptr;
  LifeToken* token_ = nullptr;
};

}  // namespace sk
