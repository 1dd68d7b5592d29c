#include "client/audio/engine/source_registry.hpp"

namespace corvanta::audio::detail {

std::vector<std::string> SourceRegistry::handles() const {
  std::vector<std::string> result;
  for (const auto& [handle, source] : sources_) result.push_back(handle);
  return result;
}

void SourceRegistry::clear_sources() {
  sources_ = {};
  targets_.clear();
}

std::string SourceRegistry::handle_at(const std::string& target) const {
  auto it = targets_.find(target);
  return it == targets_.end() ? std::string() : it->second;
}

void SourceRegistry::vacate_target(const std::string& target, const std::string& handle) {
  if (auto it = targets_.find(target); it != targets_.end() && it->second == handle) targets_.erase(it);
}

void SourceRegistry::move_target(const std::string& target, const std::string& old_handle,
                                 const std::string& new_handle) {
  if (auto it = targets_.find(target); it != targets_.end() && it->second == old_handle) it->second = new_handle;
}

std::uint64_t SourceRegistry::next_generation(const std::string& handle) {
  const std::uint64_t* current = generations_.find(handle);
  const std::uint64_t next = (current ? *current : 0) + 1;
  generations_.put_newest(handle, next);
  // The handle just raised is about to be given to a sound (or to a retired one), so
  // it is never the entry that goes, even when every other entry belongs to a live
  // source: without its number its fades and its install would give up at once.
  while (generations_.size() > MAX_GENERATION_ENTRIES) {
    const std::size_t before = generations_.size();
    generations_.erase_oldest_where(
        [this, &handle](const std::string& key) { return key != handle && !sources_.contains(key); });
    if (generations_.size() == before) break;
  }
  return next;
}

std::uint64_t SourceRegistry::generation(const std::string& handle) const {
  const std::uint64_t* current = generations_.find(handle);
  return current ? *current : 0;
}

std::size_t SourceRegistry::count(const Counts& counts) const {
  std::size_t n = 0;
  for (const auto& [handle, source] : sources_) n += counts(*source) ? 1 : 0;
  return n;
}

SourcePtr SourceRegistry::pick_victim(const Counts& counts) const {
  SourcePtr victim;
  for (const auto& [handle, source] : sources_) {
    if (!counts(*source)) continue;
    if (!victim || source->priority < victim->priority ||
        (source->priority == victim->priority &&
         (source->created_at < victim->created_at ||
          (source->created_at == victim->created_at && source->created_order < victim->created_order)))) {
      victim = source;
    }
  }
  return victim;
}

}  // namespace corvanta::audio::detail
