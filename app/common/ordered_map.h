#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane {

// A string-keyed map that keeps insertion order. Component parameters,
// constraints and JSON objects are written back in the order they were given.
// They are mostly short, where a linear search over a vector is fastest; a map
// that grows past INDEX_FROM entries (a file's free-form metadata can hold
// 100,000 members) also keeps a hash index so that reading stays linear.
template <typename V>
class OrderedMap {
  public:
    static constexpr std::size_t INDEX_FROM = 32;

    using value_type = std::pair<std::string, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> items) {
        for (const auto& item : items)
            set(item.first, item.second);
    }
    OrderedMap(const OrderedMap& other)
        : items_(other.items_),
          index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other)
            *this = OrderedMap(other);
        return *this;
    }
    OrderedMap& operator=(OrderedMap&&) noexcept = default;
    ~OrderedMap() = default;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() {
        items_.clear();
        index_.reset();
    }
    void reserve(std::size_t n) { items_.reserve(n); }

    iterator find(std::string_view key) { return items_.begin() + position(key); }
    const_iterator find(std::string_view key) const { return items_.begin() + position(key); }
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
        if (index_)
            index_->emplace(items_.back().first, items_.size() - 1);
        else if (items_.size() > INDEX_FROM)
            build_index();
        return items_.back().second;
    }

    bool erase(std::string_view key) {
        auto it = find(key);
        if (it == end())
            return false;
        items_.erase(it);
        if (index_)
            build_index();
        return true;
    }

    // Removes every entry for which `pred(entry)` holds, in one pass.
    template <class Pred>
    std::size_t erase_if(Pred pred) {
        const std::size_t before = items_.size();
        std::erase_if(items_, pred);
        if (index_ && items_.size() != before)
            build_index();
        return before - items_.size();
    }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        return a.items_ == b.items_;
    }

  private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    using Index = std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>;

    // Offset of the key in items_, or items_.size() when it is absent.
    std::size_t position(std::string_view key) const {
        if (index_) {
            auto hit = index_->find(key);
            return hit == index_->end() ? items_.size() : hit->second;
        }
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].first == key)
                return i;
        return items_.size();
    }

    void build_index() {
        auto index = std::make_unique<Index>();
        index->reserve(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i)
            index->emplace(items_[i].first, i);
        index_ = std::move(index);
    }

    std::vector<value_type> items_;
    std::unique_ptr<Index> index_;  // only once the map is large
};

}  // namespace orvane
