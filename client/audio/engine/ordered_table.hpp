#pragma once
// The engine's tables keyed by text in the order they were filled: the oldest entry is
// the one an eviction looks at first.
// Threads: none of its own; its owner guards it.

#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace corvanta::audio::detail {

// A table keyed by text that remembers insertion order; re-inserting a key moves it
// to the newest end.
template <typename V>
class OrderedTable {
 public:
  using Item = std::pair<std::string, V>;

  V* find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  void put_newest(const std::string& key, V value) {
    erase(key);
    items_.emplace_back(key, std::move(value));
    index_[key] = std::prev(items_.end());
  }
  // Replaces in place when present (keeps the position), else appends.
  void put(const std::string& key, V value) {
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return;
    }
    put_newest(key, std::move(value));
  }
  bool erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    items_.erase(it->second);
    index_.erase(it);
    return true;
  }
  std::size_t size() const { return items_.size(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  template <typename Keep>
  void erase_oldest_where(Keep&& removable) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (removable(it->first)) {
        index_.erase(it->first);
        items_.erase(it);
        return;
      }
    }
  }

 private:
  std::list<Item> items_;
  std::unordered_map<std::string, typename std::list<Item>::iterator> index_;
};

}  // namespace corvanta::audio::detail
