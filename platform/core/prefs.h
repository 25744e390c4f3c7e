// The persistent key-value store as the game sees it (int, float and text values that survive
// runs). The storage service implements it on disk; tests use the in-memory one.
#pragma once

#include <map>
#include <string>
#include <variant>

#include "platform/core/world.h"

namespace sk {

// The default arguments belong to this interface. The overrides in MemoryPrefs do not repeat them,
// so a call through that type must pass the fallback itself.
class Prefs : public Service {
 public:
  virtual bool HasKey(const std::string& key) const = 0;
  virtual int GetInt(const std::string& key, int def = 0) const = 0;
  virtual float GetFloat(const std::string& key, float def = 0) const = 0;
  virtual std::string GetString(const std::string& key, const std::string& def = "") const = 0;
  virtual void SetInt(const std::string& key, int v) = 0;
  virtual void SetFloat(const std::string& key, float v) = 0;
  virtual void SetString(const std::string& key, const std::string& v) = 0;
};

// Holds values for the life of the instance. Each key has one value of one type; reads convert
// between the two number types and otherwise fall back to the caller's default.
class MemoryPrefs final : public Prefs {
 public:
  bool HasKey(const std::string& k) const override { return values_.count(k) > 0; }
  int GetInt(const std::string& k, int def) const override {
    auto it = values_.find(k);
    if (it == values_.end()) return def;
    if (auto* i = std::get_if<int>(&it->second)) return *i;
    // The cast cuts towards zero: a stored 2.9 reads as 2 and -2.9 as -2.
    if (auto* f = std::get_if<float>(&it->second)) return static_cast<int>(*f);
    return def;
  }
  float GetFloat(const std::string& k, float def) const override {
    auto it = values_.find(k);
    if (it == values_.end()) return def;
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    // Whole numbers beyond 2^24 may be rounded: 16777217 reads as 16777216.
    if (auto* i = std::get_if<int>(&it->second)) return static_cast<float>(*i);
    return def;
  }
  std::string GetString(const std::string& k, const std::string& def) const override {
    auto it = values_.find(k);
    if (it == values_.end()) return def;
    // Numbers are not turned into text, nor text into numbers, so a mismatch gives the default.
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return def;
  }
  // Replaces the old value together with its type.
  void SetInt(const std::string& k, int v) override { values_[k] = v; }
  void SetFloat(const std::string& k, float v) override { values_[k] = v; }
  void SetString(const std::string& k, const std::string& v) override { values_[k] = v; }

 private:
  std::map<std::string, std::variant<int, float, std::string>> values_;
};

}  // namespace sk
