#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// A small string-keyed map that keeps insertion order. Component parameters,
// constraints and JSON objects are written back in the order they were given,
// and they are short, so a linear search over a vector is the right structure.
template <typename V>
class OrderedMap {
  public:
    using value_type = std::pair<std::string, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> items) {
        for (const auto& item : items)
            set(item.first, item.second);
    }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    void reserve(std::size_t n) { items_.reserve(n); }

    iterator find(std::string_view key) {
        return std::find_if(items_.begin(), items_.end(),
                            [&](const value_type& item) { return item.first == key; });
    }
    const_iterator find(std::string_view key) const {
        return std::find_if(items_.begin(), items_.end(),
                            [&](const value_type& item) { return item.first == key; });
    }
    bool contains(std::string_view key) const { return find(key) != end(); }

    // Pointer to the value, or nullptr when the key is absent.
    V* get(std::string_view key) {
        auto it = find(key);
        return it == end() ? nullptr : &it->second;
    }
    const V* get(std::string_view key) const {
        auto it = find(key);
        return it == end() ? nullptr : &it->second;
    }

    // Replaces the value in place when the key exists, else appends.
    V& set(std::string_view key, V value) {
        if (auto it = find(key); it != end()) {
            it->second = std::move(value);
            return it->second;
        }
        items_.emplace_back(std::string(key), std::move(value));
        return items_.back().second;
    }

    bool erase(std::string_view key) {
        auto it = find(key);
        if (it == end())
            return false;
        items_.erase(it);
        return true;
    }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        return a.items_ == b.items_;
    }

  private:
    std::vector<value_type> items_;
};

}  // namespace orvane
