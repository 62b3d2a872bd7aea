#pragma once
// The one bounded cache of the program: at most `capacity` entries, the least
// recently used going first. A hit (`find`) or a store (`put`, `entry`) makes
// an entry the most recent; when a new key arrives at the bound, the least
// recent entry makes room. `peek` and `contains` look without touching.
//
// Thread-compatible, not thread-safe: the owner holds its own mutex around
// every call (a hit reorders the entries, so lookups need it too).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kerbonix {

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class BoundedCache {
 public:
  // A capacity of 0 still keeps the latest entry.
  explicit BoundedCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

  // The key's value, made most recent; null (a miss) when absent.
  Value* find(const Key& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) {
      ++misses_;
      return nullptr;
    }
    ++hits_;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }

  // The key's value without counting or reordering.
  const Value* peek(const Key& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  bool contains(const Key& key) const { return index_.contains(key); }

  // Stores the value under the key, replacing one there, as the most recent.
  Value& put(Key key, Value value) {
    Value& slot = entry(std::move(key));
    slot = std::move(value);
    return slot;
  }

  // The key's value, default-made when absent; most recent either way.
  // Neither counts as a hit or a miss.
  Value& entry(Key key) {
    if (const auto it = index_.find(key); it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    if (order_.size() >= capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, Value{});
    index_.emplace(std::move(key), order_.begin());
    return order_.front().second;
  }

  bool erase(const Key& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    order_.erase(it->second);
    index_.erase(it);
    return true;
  }

  // Removes every entry for which `drop(key, value)` holds; answers how many.
  template <class Predicate>
  std::size_t erase_if(Predicate&& drop) {
    std::size_t dropped = 0;
    for (auto it = order_.begin(); it != order_.end();) {
      if (drop(std::as_const(it->first), std::as_const(it->second))) {
        index_.erase(it->first);
        it = order_.erase(it);
        ++dropped;
      } else {
        ++it;
      }
    }
    return dropped;
  }

  void clear() {
    index_.clear();
    order_.clear();
  }

  // The first entry, most recent first, for which `match(key, value)` holds,
  // without reordering; null when none does.
  template <class Predicate>
  const Value* find_first(Predicate&& match) const {
    for (const auto& [key, value] : order_) {
      if (match(key, value)) return &value;
    }
    return nullptr;
  }

  // The keys, most recent first: the last one goes next.
  std::vector<Key> keys() const {
    std::vector<Key> out;
    out.reserve(order_.size());
    for (const auto& entry : order_) out.push_back(entry.first);
    return out;
  }

  std::size_t size() const { return order_.size(); }
  std::size_t capacity() const { return capacity_; }
  std::uint64_t hits() const { return hits_; }
  std::uint64_t misses() const { return misses_; }

 private:
  using Order = std::list<std::pair<Key, Value>>;
  std::size_t capacity_;
  Order order_;  // most recent first
  std::unordered_map<Key, typename Order::iterator, Hash, Equal> index_;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

}  // namespace kerbonix
