/*
 * Syncs written files off the calling thread, keeping their futures in a queue answered oldest
 * first. Only the first failure is kept, and Finish reports it.
 */
#include "components/archive/DeferredSyncs.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tkw::archive {

DeferredSyncs::DeferredSyncs(DataSync sync) : m_sync(OrFdatasync(std::move(sync))) {}

DeferredSyncs::~DeferredSyncs() {
    while (!m_pending.empty()) {
        WaitOldest();
    }
}

void DeferredSyncs::Add(UniqueFd fd, std::filesystem::path shown) {
    if (m_pending.size() >= kMaxPending) {
        // Waiting for the oldest here keeps the queue at most kMaxPending long.
        WaitOldest();
    }
    auto background = SyncInBackground(fd, m_sync);
    std::future<int> result;
    if (background) {
        result = std::move(*background);
    } else {
        // No thread to spare: the file is synced here and now.
        std::promise<int> done;
        // errno is read right after the failed sync, before anything can change it.
        done.set_value(m_sync(fd.Get()) == 0 ? 0 : errno);
        result = done.get_future();
    }
    m_pending.push_back({std::move(result), std::move(shown)});
}

void DeferredSyncs::WaitOldest() {
    Pending oldest = std::move(m_pending.front());
    m_pending.pop_front();
    const int error = oldest.result.get();
    if (error != 0 && !m_firstError.Failed()) {
        m_firstError = {error,
                        "cannot flush " + oldest.shown.native() + ": " + std::strerror(error)};
    }
}

bool DeferredSyncs::Finish(Error& error) {
    while (!m_pending.empty()) {
        WaitOldest();
    }
    if (!m_firstError.Failed()) {
        return true;
    }
    // The exchange clears the kept failure, so a later round starts without one.
    error = std::exchange(m_firstError, {});
    return false;
}

}  // namespace tkw::archive
