// Name -> index for the names of a controller (parameters, layers, states).
//
// Game code sets and reads parameters by name every frame, so the table is flat (open
// addressing) and a slot holds the start of its name: a lookup is a short hash, one probe and a
// compare within the slot, with no chain of nodes or strings to follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sk::anim {

// Names are unique; each maps to the index it was added with.
class NameIndex {
 public:
  int Find(std::string_view name) const {
    if (slots_.empty()) return -1;
    std::uint32_t h = Hash(name);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.index < 0) return -1;  // never full, so every probe ends at an empty slot
      if (s.hash == h && Matches(s, name)) return s.index;
    }
  }
  bool Add(std::string_view name, int index);  // false, and nothing added, for a repeat

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::int32_t index = -1;  // -1: empty
    std::uint32_t length = 0;
    std::uint32_t offset = 0;  // of the whole name in names_, read for names longer than head
    char head[16] = {};        // the name's first bytes
  };
  static std::uint32_t Hash(std::string_view name) {
    // FNV-1a: names are a few characters long, where it beats the library's byte hash.
    std::uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }
  bool Matches(const Slot& s, std::string_view name) const {
    if (s.length != name.size()) return false;
    if (name.size() > sizeof s.head) return names_.compare(s.offset, s.length, name) == 0;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (s.head[i] != name[i]) return false;
    return true;
  }
  void Place(const Slot& s);
  std::vector<Slot> slots_;  // size is a power of two, at most three quarters full
  std::string names_;
  std::size_t count_ = 0;
};

}  // namespace sk::anim
