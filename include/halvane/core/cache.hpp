#pragma once
// The library's two in-memory caches, both for the life of the process and never written to disk.
//
// TTLCache: responses of the fetch layer, each entry with its own lifetime. The fetchers keep page text
// under "GET::text::<url>", decoded JSON under "GET::json::<url>" and POST answers under
// "POST::<kind>::<url>::<form text>"; one process-wide instance behind cache_get/cache_set/cache_delete/
// cache_clear.
//
// HalvaneCache: whole parsed datasets (listing tables) in four fixed slots, each entry served for 300
// seconds after its latest store; one process-wide instance behind the slot functions.
//
// Both hand out the stored object itself as a std::shared_ptr<const T>: every reader gets the same object
// (pointer identity), and no reader can change it for the readers after it. Both read the library's
// replaceable wall clock (util::wall_now()). The two caches share nothing: emptying one leaves the
// other as it was.

#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace halvane::frame {
class DataFrame;
}

namespace halvane::core::cache {

namespace detail {
/// Moves the dataset cache's generation on without emptying it: the portal's base address changed.
HALVANE_API void portal_moved();
}  // namespace detail

/// A stored object of any type, shared with whoever stored it and with every reader. Empty stands for
/// "no value" (None): storing an empty value and reading it back looks exactly like a miss.
class HALVANE_API CachedValue {
public:
    CachedValue() = default;
    template <class T>
    CachedValue(std::shared_ptr<const T> value)  // NOLINT: implicit on purpose
        : type_(value ? &typeid(T) : nullptr), ptr_(std::move(value)) {}
    template <class T>
    CachedValue(std::shared_ptr<T> value) : CachedValue(std::shared_ptr<const T>(std::move(value))) {}

    explicit operator bool() const { return ptr_ != nullptr; }
    /// The object when it is a T; empty when there is no value or it is of another type.
    template <class T>
    std::shared_ptr<const T> as() const {
        if (!ptr_ || *type_ != typeid(T)) return {};
        return std::static_pointer_cast<const T>(ptr_);
    }
    /// The object's address (for identity checks), or nullptr.
    const void* address() const { return ptr_.get(); }

private:
    const std::type_info* type_ = nullptr;
    std::shared_ptr<const void> ptr_;
};

namespace detail {
// Heterogeneous look-up by std::string_view. Deliberately not noexcept: libstdc++ then keeps each
// node's hash, so a look-up never hashes the stored keys again while walking a bucket.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
}  // namespace detail

/// Key/value store where every entry carries its own expiry. An entry stored with a positive lifetime t
/// is served by every get whose clock reads at most (time of set + t), so still at the very instant of
/// its expiry; the first get after that removes it. A lifetime of none, 0 or less stores an entry that
/// never goes stale. There is no size limit and no sweep: a stale entry stays until its key is read,
/// deleted, replaced or cleared. Every operation is whole under the cache's locks; the clock is read
/// before a lock is taken, and no value is ever copied.
class HALVANE_API TTLCache {
public:
    TTLCache() = default;
    TTLCache(const TTLCache&) = delete;
    TTLCache& operator=(const TTLCache&) = delete;

    /// The stored value, or an empty one when the key is absent or stale (a stale entry is removed).
    CachedValue get(std::string_view key);
    /// The stored value as a T; empty when absent, stale or of another type.
    template <class T>
    std::shared_ptr<const T> get(std::string_view key) {
        return get(key).template as<T>();
    }

    /// Stores the value under the key, replacing any earlier entry whatever its state, and returns the
    /// value itself. ttl_seconds: none, 0 or less → never stale; otherwise stale after now + ttl_seconds.
    CachedValue set(std::string key, CachedValue value, std::optional<double> ttl_seconds);
    template <class T>
    std::shared_ptr<const T> set(std::string key, std::shared_ptr<const T> value, std::optional<double> ttl_seconds) {
        set(std::move(key), CachedValue(value), ttl_seconds);
        return value;
    }

    /// Removes the key; an absent key is no error. (The name "delete" is a C++ keyword.)
    void delete_(std::string_view key);
    /// Removes every entry.
    void clear();

    /// Number of stored entries, stale ones included.
    std::size_t size() const;

private:
    struct Entry {
        double expiry;  // wall-clock seconds since the epoch; 0 = never stale
        CachedValue value;
    };
    // The store is split by key hash into shards with a lock each, so threads that touch different
    // keys rarely meet on one lock. clear and size take every shard's lock, in shard order.
    static constexpr std::size_t kShards = 16;
    struct alignas(64) Shard {
        mutable std::shared_mutex mutex;
        std::unordered_map<std::string, Entry, detail::KeyHash, std::equal_to<>> store;
    };
    Shard& shard_of(std::string_view key);
    Shard shards_[kShards];
};

namespace detail {
/// The one process-wide TTLCache, created empty on first use.
HALVANE_API TTLCache& GLOBAL_CACHE();
}  // namespace detail

HALVANE_API CachedValue cache_get(std::string_view key);
template <class T>
std::shared_ptr<const T> cache_get(std::string_view key) {
    return cache_get(key).template as<T>();
}
HALVANE_API CachedValue cache_set(std::string key, CachedValue value, std::optional<double> ttl_seconds);
template <class T>
std::shared_ptr<const T> cache_set(std::string key, std::shared_ptr<const T> value, std::optional<double> ttl_seconds) {
    cache_set(std::move(key), CachedValue(value), ttl_seconds);
    return value;
}
HALVANE_API void cache_delete(std::string_view key);
HALVANE_API void cache_clear();

/// "Singleton cache for Halvane data to prevent redundant API calls."
///
/// Whole datasets under text keys, each served for _cache_duration (300) seconds after its latest
/// store: a get whose clock reads exactly 300 s after the set still gets the value, a later one gets
/// none and removes the entry. Stale entries stay, and are counted by get_stats, until their key is read
/// or the cache is cleared. There is one instance per process (instance()); it logs its events through
/// the library logger: "Cache hit for {key}", "Cache expired for {key}, removing", "Cached data for
/// {key}" at debug level and "Cache cleared" at info level. Every operation is whole under the
/// instance's lock; no lock is held while a line is logged.
class HALVANE_API HalvaneCache {
public:
    /// The one instance; every call yields the same object with its contents.
    static HalvaneCache& instance();

    HalvaneCache(const HalvaneCache&) = delete;
    HalvaneCache& operator=(const HalvaneCache&) = delete;

    /// The stored value, or an empty one when the key is absent or older than 300 s (then removed).
    CachedValue get(std::string_view key);
    template <class T>
    std::shared_ptr<const T> get(std::string_view key) {
        return get(key).template as<T>();
    }
    /// Stores the value and the time now under the key; a second set of a key starts its 300 s again
    /// and keeps the key's place in the key order.
    void set(std::string key, CachedValue value);
    /// Removes every entry and moves the generation on.
    void clear();
    /// {"cache_size": number of keys (stale included), "cached_keys": the keys in the order they entered
    /// the cache, "cache_duration": 300}, in that order.
    Json get_stats() const;

    int cache_duration() const { return _cache_duration; }

    /// A count that moves at every clear() and whenever the portal's base address changes. A load
    /// reads it before it reads the address and stores with set_if_generation, so what it brings back
    /// from a portal since left, or for a cache since emptied, never lands in the cache.
    std::uint64_t generation() const;
    /// set(), but only while the generation still is `generation`; otherwise nothing is stored or
    /// logged and the result is false. The test and the store are one step under the lock.
    bool set_if_generation(std::string key, CachedValue value, std::uint64_t generation);

private:
    friend void detail::portal_moved();
    HalvaneCache() = default;
    /// The store of set(), under the lock already held; gives back the value it replaced, to be
    /// released after the lock.
    CachedValue store_locked(std::string key, CachedValue value);
    struct Entry {
        CachedValue value;
        double stored_at;  // wall-clock seconds since the epoch
    };
    static constexpr int _cache_duration = 300;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry, detail::KeyHash, std::equal_to<>> entries_;
    std::vector<std::string> order_;  // keys in the order they entered
    std::uint64_t generation_ = 0;
};

/// A table held by the dataset cache: shared with every reader, changed by none.
using TablePtr = std::shared_ptr<const frame::DataFrame>;

// The four slots of the dataset cache: "quote_board", "clearroster", "faultroster" and
// "combined_listings". Each read is get of its key (the stored table, or empty when absent or older
// than 300 s); each write is set of its key with the table itself, not a copy.
namespace detail {
/// The slots' keys, for the loaders that store with HalvaneCache::set_if_generation.
inline constexpr std::string_view kQuoteBoardSlot = "quote_board";
inline constexpr std::string_view kClearrosterSlot = "clearroster";
inline constexpr std::string_view kFaultrosterSlot = "faultroster";
inline constexpr std::string_view kCombinedListingsSlot = "combined_listings";
}  // namespace detail
HALVANE_API TablePtr get_cached_quote_board();
HALVANE_API void set_cached_quote_board(TablePtr data);
HALVANE_API TablePtr get_cached_clearroster();
HALVANE_API void set_cached_clearroster(TablePtr data);
HALVANE_API TablePtr get_cached_faultroster();
HALVANE_API void set_cached_faultroster(TablePtr data);
HALVANE_API TablePtr get_cached_combined_listings();
HALVANE_API void set_cached_combined_listings(TablePtr data);

/// Empties the dataset cache; the TTL response cache is not touched.
HALVANE_API void clear_halvane_cache();
/// HalvaneCache::instance().get_stats().
HALVANE_API Json get_cache_stats();

}  // namespace halvane::core::cache
