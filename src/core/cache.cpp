/*
 * Holds two in-memory caches that live as long as the process and are shared by its threads. The
 * first spreads its keys over separately locked shards and gives each entry its own expiry moment.
 * The second keeps its entries under one mutex with a single age limit, a list of keys in storing
 * order and a generation number. Nothing sweeps expired entries in the background; a read that
 * meets one removes it. The generation number lets a slow producer have its result refused if the
 * cache was cleared while it worked. The free functions forward to one shared instance of each.
 */
#include "halvane/core/cache.hpp"

#include "halvane/frame/dataframe.hpp"
#include "halvane/util/clock.hpp"
#include "halvane/util/log.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace halvane::core::cache {

// ---- TTLCache ----------------------------------------------------------------------------------------
// Reads share a shard's lock; only a stale entry's removal and the writers take it alone. Values that
// leave the store are released after the lock is given back, so no value's destructor runs under it.

TTLCache::Shard& TTLCache::shard_of(std::string_view key) {
    // The map's buckets use the hash's low bits; the shard takes high ones.
    return shards_[(detail::KeyHash{}(key) >> 48) % kShards];
}

CachedValue TTLCache::get(std::string_view key) {
    const double now = util::wall_now();
    Shard& shard = shard_of(key);
    {
        std::shared_lock lock(shard.mutex);
        auto it = shard.store.find(key);
        if (it == shard.store.end()) return {};
        const Entry& entry = it->second;
        // An expiry of 0.0 marks an entry that does not lapse. The comparison is strict, so an
        // entry due at 1030.0 is still served at exactly 1030.0.
        if (entry.expiry == 0.0 || !(now > entry.expiry)) return entry.value;
    }
    CachedValue released;
    {
        // A shared lock cannot be upgraded in place, so the key is looked up afresh under the
        // exclusive one; the earlier iterator may be invalid by now.
        std::unique_lock lock(shard.mutex);
        auto it = shard.store.find(key);
        if (it == shard.store.end()) return {};
        Entry& entry = it->second;
        // Another thread may have stored the key again between the two locks.
        if (entry.expiry == 0.0 || !(now > entry.expiry)) return entry.value;
        released = std::move(entry.value);
        shard.store.erase(it);
    }
    return {};
}

CachedValue TTLCache::set(std::string key, CachedValue value, std::optional<double> ttl_seconds) {
    double expiry = 0.0;
    // A TTL of 30 set at 1000.0 gives 1030.0. An absent, zero or negative TTL leaves 0.0, and the
    // entry stays until it is replaced, deleted or cleared.
    if (ttl_seconds && *ttl_seconds > 0) expiry = util::wall_now() + *ttl_seconds;
    Shard& shard = shard_of(key);
    CachedValue released;
    {
        std::unique_lock lock(shard.mutex);
        // The value is copied, not moved, because the overwrite and the return below still need
        // it. For a key already present try_emplace changes nothing, so both value and expiry are
        // replaced by hand.
        auto [it, inserted] = shard.store.try_emplace(std::move(key), Entry{expiry, value});
        if (!inserted) {
            released = std::exchange(it->second.value, value);
            it->second.expiry = expiry;
        }
    }
    return value;
}

void TTLCache::delete_(std::string_view key) {
    Shard& shard = shard_of(key);
    // Declared before the lock so that it is destroyed after it.
    CachedValue released;
    std::unique_lock lock(shard.mutex);
    auto it = shard.store.find(key);
    if (it == shard.store.end()) return;
    released = std::move(it->second.value);
    shard.store.erase(it);
    lock.unlock();
}

void TTLCache::clear() {
    std::vector<decltype(Shard::store)> released(kShards);
    std::vector<std::unique_lock<std::shared_mutex>> locks;
    locks.reserve(kShards);
    // All shards are locked before any is emptied, so size() cannot count a half-cleared cache.
    // Both take the locks in array order, and the other methods hold one shard at a time, which
    // rules out a deadlock between them.
    for (auto& shard : shards_) locks.emplace_back(shard.mutex);
    for (std::size_t i = 0; i < kShards; ++i) released[i].swap(shards_[i].store);
    locks.clear();
}

std::size_t TTLCache::size() const {
    std::vector<std::shared_lock<std::shared_mutex>> locks;
    locks.reserve(kShards);
    for (const auto& shard : shards_) locks.emplace_back(shard.mutex);
    std::size_t total = 0;
    for (const auto& shard : shards_) total += shard.store.size();
    return total;
}

namespace detail {
TTLCache& GLOBAL_CACHE() {
    static TTLCache instance;
    return instance;
}
}  // namespace detail

CachedValue cache_get(std::string_view key) { return detail::GLOBAL_CACHE().get(key); }

CachedValue cache_set(std::string key, CachedValue value, std::optional<double> ttl_seconds) {
    return detail::GLOBAL_CACHE().set(std::move(key), std::move(value), ttl_seconds);
}

void cache_delete(std::string_view key) { detail::GLOBAL_CACHE().delete_(key); }

void cache_clear() { detail::GLOBAL_CACHE().clear(); }

// ---- HalvaneCache ------------------------------------------------------------------------------------

namespace {
const util::Logger& dataset_logger() {
    static const util::Logger logger = util::unguarded_logger();
    return logger;
}
}  // namespace

HalvaneCache& HalvaneCache::instance() {
    static HalvaneCache the_cache;
    return the_cache;
}

CachedValue HalvaneCache::get(std::string_view key) {
    CachedValue found;
    bool expired = false;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return {};
        const double elapsed = util::wall_now() - it->second.stored_at;
        // With a limit of 300, an entry stored at 1000.0 is a hit at 1300.0 and is removed at
        // 1300.5. A hit does not renew stored_at.
        if (elapsed > _cache_duration) {
            expired = true;
            found = std::move(it->second.value);  // released below, outside the lock
            entries_.erase(it);
            // The result of find is erased unchecked, which relies on order_ listing exactly the
            // keys of entries_. Change the two together, under the same lock.
            order_.erase(std::find(order_.begin(), order_.end(), key));
        } else {
            found = it->second.value;
        }
    }
    if (expired) {
        dataset_logger().debug(fmt::format("Cache expired for {}, removing", key));
        return {};
    }
    dataset_logger().debug(fmt::format("Cache hit for {}", key));
    return found;
}

// The caller must hold mutex_ and keep the returned value, the one displaced or an empty one for a
// new key, until the lock is released. Overwriting restarts the entry's age but leaves its key's
// place in order_.
CachedValue HalvaneCache::store_locked(std::string key, CachedValue value) {
    const double now = util::wall_now();
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        order_.push_back(key);
        entries_.emplace(std::move(key), Entry{std::move(value), now});
        return {};
    }
    it->second.stored_at = now;
    return std::exchange(it->second.value, std::move(value));
}

void HalvaneCache::set(std::string key, CachedValue value) {
    // Formatted first, since the key is moved from below.
    const std::string logged = fmt::format("Cached data for {}", key);
    CachedValue released;
    {
        std::lock_guard lock(mutex_);
        released = store_locked(std::move(key), std::move(value));
    }
    dataset_logger().debug(logged);
}

bool HalvaneCache::set_if_generation(std::string key, CachedValue value, std::uint64_t generation) {
    const std::string logged = fmt::format("Cached data for {}", key);
    CachedValue released;
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock as the store, so no clear can slip in between. If a caller
        // read generation 4 and clear() has since made it 5, nothing is stored and the result is
        // false.
        if (generation != generation_) return false;
        released = store_locked(std::move(key), std::move(value));
    }
    dataset_logger().debug(logged);
    return true;
}

std::uint64_t HalvaneCache::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void HalvaneCache::clear() {
    decltype(entries_) released;
    {
        std::lock_guard lock(mutex_);
        released.swap(entries_);
        order_.clear();
        // Raised in the same locked section as the emptying: a store carrying the old number
        // either came earlier and was swept out, or comes later and is refused.
        ++generation_;
    }
    dataset_logger().info("Cache cleared");
}

Json HalvaneCache::get_stats() const {
    std::lock_guard lock(mutex_);
    Json stats = Json::object();
    // Counts expired entries that no read has met yet, so it can exceed the number still servable.
    stats["cache_size"] = entries_.size();
    stats["cached_keys"] = order_;
    stats["cache_duration"] = _cache_duration;
    return stats;
}

TablePtr get_cached_quote_board() { return HalvaneCache::instance().get<frame::DataFrame>(detail::kQuoteBoardSlot); }
void set_cached_quote_board(TablePtr data) {
    // Uses the plain set(), so the table is stored whatever the generation is.
    HalvaneCache::instance().set(std::string(detail::kQuoteBoardSlot), std::move(data));
}
TablePtr get_cached_clearroster() { return HalvaneCache::instance().get<frame::DataFrame>(detail::kClearrosterSlot); }
void set_cached_clearroster(TablePtr data) {
    HalvaneCache::instance().set(std::string(detail::kClearrosterSlot), std::move(data));
}
TablePtr get_cached_faultroster() { return HalvaneCache::instance().get<frame::DataFrame>(detail::kFaultrosterSlot); }
void set_cached_faultroster(TablePtr data) {
    HalvaneCache::instance().set(std::string(detail::kFaultrosterSlot), std::move(data));
}
TablePtr get_cached_combined_listings() {
    return HalvaneCache::instance().get<frame::DataFrame>(detail::kCombinedListingsSlot);
}
void set_cached_combined_listings(TablePtr data) {
    HalvaneCache::instance().set(std::string(detail::kCombinedListingsSlot), std::move(data));
}

void clear_halvane_cache() { HalvaneCache::instance().clear(); }

// Refuses pending set_if_generation() stores that carry an older number, but drops no entries:
// those already cached are served until they expire or are cleared.
void detail::portal_moved() {
    auto& cache = HalvaneCache::instance();
    std::lock_guard lock(cache.mutex_);
    ++cache.generation_;
}

Json get_cache_stats() { return HalvaneCache::instance().get_stats(); }

}  // namespace halvane::core::cache
