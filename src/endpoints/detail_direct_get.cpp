/*
 * Sends a GET and throws on an error status, after handing the deadline to an optional probe kept
 * in a mutex-guarded slot.
 */
#include "endpoints/detail_direct_get.hpp"

#include <memory>
#include <mutex>

namespace halvane::endpoints::detail {

namespace {

using Probe = std::function<void(double)>;

struct ProbeSlot {
    std::mutex mutex;
    std::shared_ptr<const Probe> probe;
};

ProbeSlot& probe_slot() {
    static ProbeSlot slot;
    return slot;
}

}  // namespace

net::Response direct_get(const std::string& url, const net::Headers& headers, double deadline) {
    std::shared_ptr<const Probe> probe;
    {
        auto& slot = probe_slot();
        std::lock_guard lock(slot.mutex);
        // The copy keeps the probe alive and callable after the lock is released, so a probe may
        // itself replace the slot.
        probe = slot.probe;
    }
    if (probe) (*probe)(deadline);
    net::Response response = net::get(url, headers, std::nullopt, deadline);
    response.raise_for_status();
    return response;
}

void set_direct_get_probe_for_testing(std::function<void(double deadline)> probe) {
    auto replacement = probe ? std::make_shared<const Probe>(std::move(probe)) : nullptr;
    auto& slot = probe_slot();
    std::lock_guard lock(slot.mutex);
    // The old probe is destroyed after the lock is released, since `replacement` was declared
    // before it.
    slot.probe.swap(replacement);
}

}  // namespace halvane::endpoints::detail
