#include "engine/VerifyRun.h"

namespace tkw {

int CVerifyRun::Run(const std::filesystem::path& path) {
    auto archive = std::make_unique<CZipEx>();
    if (archive->Open(path) == 0) {
        m_failure = archive->LastFailure();
        return kRunFailed;
    }
    m_itemsTotal = static_cast<std::size_t>(archive->GetNrOfFiles());
    const auto failures = archive->Verify([this](int index) {
        m_itemsChecked = static_cast<std::size_t>(index);  // those before it
        return true;
    });
    m_itemsChecked = m_itemsTotal;
    for (const CZipEx::VerifyFailure& failure : failures) {
        m_damaged.push_back({archive->GetItemFileName(failure.index), failure.error});
        m_damagedIndexes.push_back(failure.index);
    }
    m_archive = std::move(archive);
    return kRunFinished;
}

bool CVerifyRun::FoundDamage() const {
    return !m_damaged.empty() || (m_archive && m_archive->GetRecoveryReport().FoundDamage());
}

}  // namespace tkw
