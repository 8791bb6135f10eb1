#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "components/archive/ZipEx.h"
#include "components/utils/Error.h"
#include "engine/EngineHost.h"
#include "engine/RunCounters.h"

namespace tkw {

// One load: a backup file opened and its items listed into the loaded-backup tree, with the lines
// that tell of it. Every decision of a load is made here (LoadRun.cpp). It lives for one run and
// holds what it found, how far it got and why it stopped.
class CLoadRun {
public:
    explicit CLoadRun(IEngineHost& host);

    // Result kRunFinished (the items are listed; a backup without items is said so and nothing
    // is kept), kRunCancelled (the tree is emptied again), or kRunFailed (Failure() says why).
    int Run(const std::filesystem::path& path);
    // The same keeping only the items `keep` accepts, when the index is intact (CZipEx::Open with
    // a filter); nothing is listed into the tree then.
    int Run(const std::filesystem::path& path, const CZipEx::ItemFilter* keep);

    // The opened archive, once the run finished with items; nothing otherwise.
    std::unique_ptr<CZipEx> TakeArchive() { return std::move(m_archive); }
    // The archive's items, once it is open.
    std::size_t ItemsTotal() const { return m_itemsTotal; }
    // Why the run failed; code 0 and no text when it did not.
    const Error& Failure() const { return m_failure; }

private:
    void ListItems(CZipEx& archive);
    // Opens the archive, keeping what `keep` accepts; counts the files of an intact index.
    bool OpenArchive(CZipEx& archive, const std::filesystem::path& path,
                     const CZipEx::ItemFilter* keep);
    void LogInformation(CZipEx& archive);
    // Empties the tree again: a load that does not finish leaves nothing listed.
    void Unlist();

    IEngineHost& m_host;
    std::unique_ptr<CZipEx> m_archive;
    std::size_t m_itemsTotal = 0;
    std::size_t m_filesInIndex = 0;  // counted as a filtered open reads the index
    Error m_failure;
};

}  // namespace tkw
