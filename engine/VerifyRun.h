#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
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

    // An item that did not read back intact: its index, its name as stored, and why.
    struct DamagedItem {
        int index;
        std::string item;
        Error error;
    };

    // Whether the file or any item in it was found damaged or cut short.
    bool FoundDamage() const;
    // The items read and checked: all of the file's.
    std::size_t ItemsTotal() const { return m_itemsTotal; }
    // Each damaged item, in the order of the file.
    const std::vector<DamagedItem>& Damaged() const { return m_damaged; }
    const Error& Failure() const { return m_failure; }
    // The opened file, for what else a caller shows of it; nothing when it could not be opened.
    const CZipEx* Archive() const { return m_archive.get(); }

private:
    std::unique_ptr<CZipEx> m_archive;
    std::size_t m_itemsTotal = 0;
    std::vector<DamagedItem> m_damaged;
    Error m_failure;
};

}  // namespace tkw
