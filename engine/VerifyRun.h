#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "components/archive/ZipEx.h"
#include "components/utils/Error.h"
#include "engine/RunCounters.h"

namespace tkw {

// One verify: every item of a backup file read and checked against its checksum, and the file's
// own damage found on opening. It lives for one run and holds what it checked, how far it got,
// and each damaged item with its reason.
class CVerifyRun {
public:
    // Result kRunFinished (every item was read; Damaged() and the archive's recovery report say
    // what was wrong) or kRunFailed (the file could not be opened; Failure() says why).
    int Run(const std::filesystem::path& path);

    // Whether the file or any item in it was found damaged or cut short.
    bool FoundDamage() const;
    std::size_t ItemsChecked() const { return m_itemsChecked; }
    std::size_t ItemsTotal() const { return m_itemsTotal; }
    // Each damaged item, named as stored, with its reason, in the order of the file.
    const std::vector<ItemFailure>& Damaged() const { return m_damaged; }
    // The item indexes of Damaged(), in the same order.
    const std::vector<int>& DamagedIndexes() const { return m_damagedIndexes; }
    const Error& Failure() const { return m_failure; }
    // The opened file, for what else a caller shows of it; nothing when it could not be opened.
    const CZipEx* Archive() const { return m_archive.get(); }

private:
    std::unique_ptr<CZipEx> m_archive;
    std::size_t m_itemsChecked = 0;
    std::size_t m_itemsTotal = 0;
    std::vector<ItemFailure> m_damaged;
    std::vector<int> m_damagedIndexes;
    Error m_failure;
};

}  // namespace tkw
