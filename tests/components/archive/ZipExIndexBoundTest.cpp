// The index is trusted up to the length the records before it can describe: no intact index is
// refused however well it compresses, and a footer that claims more is refused without the memory
// it claims.
#include <gtest/gtest.h>
#include <xxhash.h>
#include <zstd.h>

#include <fstream>
#include <limits>
#include <regex>

#include "components/archive/Format.h"
#include "components/archive/ItemGroup.h"
#include "components/archive/ZipEx.h"
#include "tests/components/archive/ArchiveTestSupport.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;
using IndexState = CZipEx::IndexState;

std::uint64_t U64At(const std::string& bytes, std::uint64_t at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(bytes.at(at + i))} << (8 * i);
    }
    return value;
}

void PutU64(std::string& bytes, std::uint64_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        bytes.at(at + i) = static_cast<char>(value >> (8 * i));
    }
}

// A footer (docs/FORMAT.md) with the given fields, its check made anew.
std::string Footer(std::uint64_t indexOffset, std::uint64_t stored, std::uint64_t original,
                   std::uint64_t hash) {
    std::string footer(archive::kFooterSize, '\0');
    PutU64(footer, 0, indexOffset);
    PutU64(footer, 8, stored);
    PutU64(footer, 16, original);
    PutU64(footer, 24, hash);
    footer.replace(32, 4, archive::kFooterMagic);
    const std::uint32_t check = XXH32(footer.data(), 36, 0);
    for (int i = 0; i < 4; ++i) {
        footer.at(36 + i) = static_cast<char>(check >> (8 * i));
    }
    return footer;
}

struct FooterFields {
    std::uint64_t indexOffset, stored, original, hash;
};
FooterFields ReadFooter(const std::string& file) {
    const std::uint64_t at = file.size() - archive::kFooterSize;
    return {U64At(file, at), U64At(file, at + 8), U64At(file, at + 16), U64At(file, at + 24)};
}

TEST(ZipExIndexBound, AnIndexThatCompressesFarBeyondAnyRatioIsReadThroughIt) {
    test::TempDir temp;
    const fs::path source = temp / "tiny";
    WriteFileBytes(source, "x");
    const fs::path archive = temp / "backup.tkw";
    // Three thousand files in one folder 8 KB deep: the entries differ in a few bytes each.
    std::string folder = "/home/user";
    while (folder.size() < 8000) {
        folder += "/a-folder-deep-down";
    }
    const auto name = [&](int n) { return folder + "/file" + std::to_string(n); };
    constexpr int kItems = 3000;
    {
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(archive), 1);
        for (int n = 0; n < kItems; ++n) {
            ASSERT_EQ(zip.AddFile(source, name(n)), 1) << zip.GetLastError();
        }
        ASSERT_EQ(zip.Close(), 1);
    }
    const FooterFields footer = ReadFooter(ReadFileBytes(archive));
    ASSERT_GT(footer.original, 256 * footer.stored + (64u << 10))
        << "the index must compress more than any fixed ratio would allow";

    CZipEx zip;
    ASSERT_EQ(zip.Open(archive), 1) << zip.GetLastError();
    const auto& report = zip.GetRecoveryReport();
    EXPECT_FALSE(report.recovered) << "listed through the index, not by scanning";
    EXPECT_EQ(report.index, IndexState::kIntact);
    EXPECT_FALSE(report.FoundDamage());
    ASSERT_EQ(zip.GetNrOfFiles(), kItems);
    for (const int n : {0, 1234, kItems - 1}) {
        EXPECT_EQ(zip.FindZipItem(name(n)), n);
    }
    EXPECT_TRUE(zip.Verify().empty());
}

class ZipExForgedFooter : public ::testing::Test {
protected:
    void SetUp() override {
        m_records = test::WriteDataArchive(
            m_archive, m_temp.path(),
            {test::TextBytes(4000, 0), test::TextBytes(5000, 1), test::TextBytes(6000, 2)});
        ASSERT_EQ(m_records.size(), 3u);
        m_closed = ReadFileBytes(m_archive);
        m_footer = ReadFooter(m_closed);
    }

    // The longest index body the records before `indexOffset` can need (the entries of a
    // group's members take a bounded multiple of its record).
    static std::uint64_t Bound(std::uint64_t indexOffset) {
        return archive::kIndexHeaderSize +
               archive::kMaxEntryBytesPerRecordByte * (indexOffset - archive::kFileHeaderSize);
    }
    std::string WithOriginalLength(std::uint64_t original) const {
        std::string bytes = m_closed.substr(0, m_closed.size() - archive::kFooterSize);
        return bytes + Footer(m_footer.indexOffset, m_footer.stored, original, m_footer.hash);
    }
    void ExpectScannedWithEveryItem() const {
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1) << zip.GetLastError();
        const auto& report = zip.GetRecoveryReport();
        EXPECT_TRUE(report.recovered);
        EXPECT_EQ(report.index, IndexState::kDamaged);
        EXPECT_EQ(zip.GetNrOfFiles(), 3);
        EXPECT_TRUE(report.lostItems.empty());
        EXPECT_TRUE(zip.Verify().empty());
    }

    test::TempDir m_temp;
    const fs::path m_archive = m_temp / "backup.tkw";
    std::vector<archive::ItemInfo> m_records;
    std::string m_closed;
    FooterFields m_footer{};
};

TEST_F(ZipExForgedFooter, AnOriginalLengthAboveWhatTheRecordsCanNeedIsRefused) {
    // The footer as written, rewritten by this test's own hand, reads through the index.
    WriteFileBytes(m_archive, WithOriginalLength(m_footer.original));
    {
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        EXPECT_EQ(zip.GetRecoveryReport().index, IndexState::kIntact);
    }
    // Any of these, allocated, would exhaust the memory or throw.
    for (const std::uint64_t original : {Bound(m_footer.indexOffset) + 1, std::uint64_t{1} << 40,
                                         std::numeric_limits<std::uint64_t>::max()}) {
        SCOPED_TRACE(original);
        WriteFileBytes(m_archive, WithOriginalLength(original));
        ExpectScannedWithEveryItem();
    }
}

// The peak of the process's resident memory since it was last reset; 0 when the system does not
// tell.
std::uint64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    const std::regex line(R"(VmHWM:\s+(\d+) kB)");
    for (std::string text; std::getline(status, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line)) {
            return std::stoull(match[1]) << 10;
        }
    }
    return 0;
}

bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// A claimed length costs memory only as far as the frame really gives it and the records before
// the index can need it.
TEST_F(ZipExForgedFooter, AClaimedLengthIsNeverAllocatedBeyondWhatTheFrameGivesOrTheBoundAllows) {
    constexpr std::uint64_t kLarge = 256u << 20;
    const std::uint64_t dataEnd = m_footer.indexOffset;
    const std::string realFrame = m_closed.substr(dataEnd, m_footer.stored);
    // A frame that decodes to a quarter of a gibibyte of zeros: a few kilobytes in the file.
    std::string zeros(kLarge, '\0');
    std::string bomb(ZSTD_compressBound(zeros.size()), '\0');
    bomb.resize(ZSTD_compress(bomb.data(), bomb.size(), zeros.data(), zeros.size(), 1));
    zeros = std::string();
    ASSERT_LT(bomb.size(), 1u << 20);
    const struct {
        const char* what;
        std::uint64_t hole;  // between the records and the index, as sparse as it gets
        std::string frame;
        std::uint64_t original;
    } cases[] = {
        // Within the bound, which the hole makes large, but the frame gives a few hundred bytes.
        {"the real frame under a footer claiming all the records and the hole could need", kLarge,
         realFrame, Bound(dataEnd + kLarge)},
        // The frame would give every byte claimed, but the records can need no more than a few.
        {"a frame of zeros under a footer claiming all of them", 0, bomb, kLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t indexOffset = dataEnd + c.hole;
        WriteFileBytes(m_archive, m_closed.substr(0, dataEnd));
        fs::resize_file(m_archive, indexOffset);
        {
            std::ofstream out(m_archive, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(static_cast<std::streamoff>(indexOffset));
            out << c.frame << Footer(indexOffset, c.frame.size(), c.original, m_footer.hash);
            ASSERT_TRUE(out.good());
        }
        ASSERT_EQ(fs::file_size(m_archive), indexOffset + c.frame.size() + archive::kFooterSize);

        if (!ResetPeakResident() || PeakResidentBytes() == 0) {
            GTEST_SKIP() << "the system does not tell the peak of resident memory";
        }
        const std::uint64_t before = PeakResidentBytes();
        ExpectScannedWithEveryItem();
        EXPECT_LT(PeakResidentBytes() - before, kLarge / 4) << "the claimed length was allocated";
    }
}

}  // namespace
}  // namespace tkw
