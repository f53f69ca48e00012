// A map that forgets what was used longest ago once it holds too many entries or too
// much weight (pixels, say). Labels such as the altitude change every frame; without a
// bound their textures would pile up for the whole run. Its user may also count rounds
// (frames) and let go of what no recent round used: the bounds are for the worst screen,
// the rounds keep what a usual one holds to what it shows.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace zeph {

template <class Value>
class LruCache {
public:
    LruCache(size_t maxEntries, size_t maxWeight) : maxEntries_(maxEntries), maxWeight_(maxWeight) {}
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;

    // The entry for `key`, now the most recently used one; null when absent.
    Value* Find(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        it->second->round = round_;
        return &it->second->value;
    }

    // Adds (or replaces) an entry, then drops the least recently used ones until the
    // bounds hold again. The newest entry always stays, however heavy.
    Value& Put(const std::string& key, Value value, size_t weight) {
        Erase(key);
        order_.push_front(Entry{key, std::move(value), weight, round_});
        index_[key] = order_.begin();
        weight_ += weight;
        while (order_.size() > 1 && (order_.size() > maxEntries_ || weight_ > maxWeight_)) {
            weight_ -= order_.back().weight;
            index_.erase(order_.back().key);
            order_.pop_back();
        }
        return order_.front().value;
    }

    // Drops the entries that none of the last `rounds` rounds (this one included) found
    // or put, then starts the next round.
    void EndRound(size_t rounds) {
        // Most recently used first, so the unused ones are all at the back.
        while (!order_.empty() && round_ - order_.back().round >= rounds) {
            weight_ -= order_.back().weight;
            index_.erase(order_.back().key);
            order_.pop_back();
        }
        ++round_;
    }

    void Erase(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return;
        weight_ -= it->second->weight;
        order_.erase(it->second);
        index_.erase(it);
    }

    void Clear() {
        index_.clear();
        order_.clear();
        weight_ = 0;
    }

    size_t size() const { return order_.size(); }
    size_t weight() const { return weight_; }
    size_t maxEntries() const { return maxEntries_; }

private:
    struct Entry {
        std::string key;
        Value value;
        size_t weight;
        size_t round;  // the last round that used it
    };
    size_t maxEntries_, maxWeight_;
    size_t weight_ = 0;
    size_t round_ = 0;
    std::list<Entry> order_;
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace zeph
