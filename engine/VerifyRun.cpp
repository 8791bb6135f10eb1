/*
 * Opens a backup file, checks every item against its checksum, and records each damaged item with
 * its stored name.
 */
#include "engine/VerifyRun.h"

namespace tkw {

int CVerifyRun::Run(const std::filesystem::path& path) {
    auto archive = std::make_unique<CZipEx>();
    // On a failed open the archive is dropped, so Archive() stays null.
    if (archive->Open(path) == 0) {
        m_failure = archive->LastFailure();
        return kRunFailed;
    }
    m_itemsTotal = static_cast<std::size_t>(archive->GetNrOfFiles());
    for (CZipEx::VerifyFailure& failure : archive->Verify()) {
        m_damaged.push_back(
            {failure.index, archive->GetItemFileName(failure.index), std::move(failure.error)});
    }
    m_archive = std::move(archive);
    return kRunFinished;
}

bool CVerifyRun::FoundDamage() const {
    // The recovery report is consulted only when Run opened the file.
    return !m_damaged.empty() || (m_archive && m_archive->GetRecoveryReport().FoundDamage());
}

}  // namespace tkw
