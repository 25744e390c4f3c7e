/*
 * Grows and fills the flat hash table that Find, in the header, probes.
 */
#include "platform/animation/name_index.h"

#include <algorithm>

namespace sk::anim {

void NameIndex::Place(const Slot& slot) {
  std::size_t mask = slots_.size() - 1;
  std::size_t i = slot.hash & mask;
  while (slots_[i].index >= 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

bool NameIndex::Add(std::string_view name, int index) {
  if (Find(name) >= 0) return false;
  // Grows before three quarters would be passed: of 8 slots the sixth name fits (24 > 24 is
  // false), the seventh doubles them to 16. An empty table starts at 8.
  if ((count_ + 1) * 4 > slots_.size() * 3) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(std::max<std::size_t>(8, old.size() * 2), Slot{});
    for (const Slot& s : old)
      if (s.index >= 0) Place(s);
  }
  Slot s;
  s.hash = Hash(name);
  s.index = index;
  s.offset = static_cast<std::uint32_t>(names_.size());
  s.length = static_cast<std::uint32_t>(name.size());
  name.copy(s.head, sizeof s.head);
  names_.append(name);
  Place(s);
  ++count_;
  return true;
}

}  // namespace sk::anim
