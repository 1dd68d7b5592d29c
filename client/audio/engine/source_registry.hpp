#pragma once
// The sounds the engine manages, by handle; the layer target each layer fills; and the
// generation number of every handle, which delayed work (fade steps, watchers, end
// notifications) compares with its own to see that its sound was stopped or replaced.
// The effect and layer limits choose their victim here: the lowest priority, then the
// oldest.
//
// Threads: none of its own and no lock: the engine's lock guards every call.

#include "client/audio/engine/audio_source.hpp"
#include "client/audio/engine/ordered_table.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvanta::audio::detail {

class SourceRegistry {
 public:
  using Counts = std::function<bool(const AudioSource&)>;

  SourcePtr* find(const std::string& handle) { return sources_.find(handle); }
  const SourcePtr* find(const std::string& handle) const { return sources_.find(handle); }
  bool contains(const std::string& handle) const { return sources_.contains(handle); }
  void put_newest(const std::string& handle, SourcePtr source) { sources_.put_newest(handle, std::move(source)); }
  void erase(const std::string& handle) { sources_.erase(handle); }
  std::size_t size() const { return sources_.size(); }
  auto begin() const { return sources_.begin(); }
  auto end() const { return sources_.end(); }
  std::vector<std::string> handles() const;
  // Every source and target goes; the generations stay, so late work still gives up.
  void clear_sources();

  // The handle that fills `target`; empty when none.
  std::string handle_at(const std::string& target) const;
  void fill_target(const std::string& target, const std::string& handle) { targets_[target] = handle; }
  bool has_target(const std::string& target) const { return targets_.count(target) != 0; }
  // Empties `target` when `handle` still fills it.
  void vacate_target(const std::string& target, const std::string& handle);
  // `target` filled by `new_handle` where `old_handle` filled it.
  void move_target(const std::string& target, const std::string& old_handle, const std::string& new_handle);

  // Raises and returns the handle's number; keeps at most MAX_GENERATION_ENTRIES.
  std::uint64_t next_generation(const std::string& handle);
  // 0 for a handle never given out (or forgotten).
  std::uint64_t generation(const std::string& handle) const;
  std::size_t generation_entries() const { return generations_.size(); }
  // The tie-break among sources made at the same moment.
  std::uint64_t next_created_order() { return ++created_sequence_; }

  std::size_t count(const Counts& counts) const;
  // The source an eviction stops among those `counts` takes; null when none.
  SourcePtr pick_victim(const Counts& counts) const;

 private:
  OrderedTable<SourcePtr> sources_;
  std::unordered_map<std::string, std::string> targets_;
  OrderedTable<std::uint64_t> generations_;
  std::uint64_t created_sequence_ = 0;
};

}  // namespace corvanta::audio::detail
