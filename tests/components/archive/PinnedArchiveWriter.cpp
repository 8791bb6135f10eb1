// How the pinned archives in tests/components/archive/pinned/ were made, kept so a maintainer can
// see it (and make a new set for a new format version). Never run by `make test`: the checked-in
// files must stay as they are. To run it, as root (it gives the sources an owner):
//
//   TARNWICK_PINNED_OUT=/some/folder build/tests/archive_tests --gtest_also_run_disabled_tests
//       --gtest_filter='PinnedArchiveWriter.*'
//
// (one command line).
//
// Format 1.0 made, from the items of PinnedItems.h:
//   items.tkw          the archive as the writer closed it, with its index;
//   torn-tail.tkw      the same file as it was before the index was written, cut 4 bytes into the
//                      frame of its last item, as a writer killed there leaves it;
//   damaged-index.tkw  items.tkw with one byte changed in the index footer's hash, so the index
//                      fails its checks but still decodes, and one in the trailer's hash of item
//                      3, so that item is no longer complete and only the index names it.
// Format 1.1, whose header says whether the archive was closed, wrote the same beside them, named
// for the version (items-1.1.tkw: the closed flag set; torn-tail-1.1.tkw: clear), and one more:
//   cut-1.1.tkw        items-1.1.tkw cut right after its fifth item, as a copy that ran out of
//                      room leaves it: the index and the last item are gone, the flag still set.
// Format 1.2 added kinds, all in one file (DISABLED_WritesThePinnedArchiveOfKinds):
//   kinds-1.2.tkw      the items of PinnedKinds() in PinnedItems.h.
// Format 2.0 added groups of small items (DISABLED_WritesThePinnedArchiveOfGroups):
//   groups-2.0.tkw     the items of PinnedGroupItems() in PinnedItems.h: two groups and a folder
//                      of its own between them, closed with the index.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "components/archive/DataCompressor.h"
#include "components/archive/Format.h"
#include "components/archive/ItemGroup.h"
#include "components/archive/ZipEx.h"
#include "tests/components/archive/ArchiveTestSupport.h"
#include "tests/components/archive/PinnedItems.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using test::PinnedItem;

void MakeSource(const fs::path& source, const PinnedItem& item) {
    if (item.kind == archive::ItemKind::SymbolicLink) {
        fs::create_symlink(item.content, source);
    } else {
        test::WriteFileBytes(source, item.content);
        fs::permissions(source, static_cast<fs::perms>(item.mode));
    }
    ASSERT_EQ(::lchown(source.c_str(), test::kPinnedUid, test::kPinnedGid), 0) << source;
    const timespec times[2] = {{item.mtimeSeconds, static_cast<long>(item.mtimeNanoseconds)},
                               {item.mtimeSeconds, static_cast<long>(item.mtimeNanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << source;
}

std::string Flipped(std::string bytes, std::uint64_t offset) {
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x01);
    return bytes;
}

TEST(PinnedArchiveWriter, DISABLED_WritesThePinnedArchives) {
    const char* out = std::getenv("TARNWICK_PINNED_OUT");
    if (out == nullptr || ::geteuid() != 0) {
        GTEST_SKIP() << "run as root, with TARNWICK_PINNED_OUT naming the folder to write to";
    }
    const fs::path folder(out);
    fs::create_directories(folder);
    test::TempDir temp;
    const fs::path written = temp / "items.tkw";

    CZipEx zip;
    ASSERT_EQ(zip.CreateZip(written), 1) << zip.GetLastError();
    const std::vector<PinnedItem> items = test::PinnedItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const fs::path source = temp / ("source" + std::to_string(i));
        MakeSource(source, items[i]);
        ASSERT_EQ(zip.AddFile(source, items[i].name), 1) << zip.GetLastError();
    }
    const std::string beforeIndex = test::ReadFileBytes(written);
    const archive::ItemInfo last = *zip.GetItemInfo(static_cast<int>(items.size() - 1));
    const archive::ItemInfo third = *zip.GetItemInfo(3);
    std::cout << "created " << zip.GetZipCreationTime() << "\n";
    for (int i = 0; i < zip.GetNrOfFiles(); ++i) {
        const archive::ItemInfo item = *zip.GetItemInfo(i);
        std::cout << "item " << i << " at " << item.recordOffset << ", " << item.recordLength
                  << " bytes, owner " << item.uid << ":" << item.gid << "\n";
    }
    ASSERT_EQ(zip.Close(), 1) << zip.GetLastError();
    const std::string closed = test::ReadFileBytes(written);

    const std::uint64_t torn = last.recordOffset + archive::kRecordFixedSize + last.name.size() +
                               archive::kHeaderCheckSize + archive::kChunkHeaderSize + 4;
    const std::uint64_t footerHash = closed.size() - archive::kFooterSize + 24;
    const std::uint64_t trailerHash =
        third.recordOffset + third.recordLength - archive::kTrailerSize + 24;

    const std::string version =
        std::to_string(archive::kMajorVersion) + "." + std::to_string(archive::kMinorVersion);
    test::WriteFileBytes(folder / ("items-" + version + ".tkw"), closed);
    test::WriteFileBytes(folder / ("torn-tail-" + version + ".tkw"), beforeIndex.substr(0, torn));
    test::WriteFileBytes(folder / ("damaged-index-" + version + ".tkw"),
                         Flipped(Flipped(closed, footerHash), trailerHash));
    test::WriteFileBytes(folder / ("cut-" + version + ".tkw"), closed.substr(0, last.recordOffset));
    std::cout << "index at " << beforeIndex.size() << ", file size " << closed.size()
              << ", torn at " << torn << ", cut at " << last.recordOffset << ", footer hash at "
              << footerHash << ", trailer hash of item 3 at " << trailerHash << "\n";
}

// Format 1.2's kinds (kinds-1.2.tkw), from status made up for each: the same bytes on any machine
// but for the archive's id and time.
TEST(PinnedArchiveWriter, DISABLED_WritesThePinnedArchiveOfKinds) {
    const char* out = std::getenv("TARNWICK_PINNED_OUT");
    if (out == nullptr || ::geteuid() != 0) {
        GTEST_SKIP() << "run as root, with TARNWICK_PINNED_OUT naming the folder to write to";
    }
    test::TempDir temp;
    const fs::path written = temp / "kinds.tkw";
    CZipEx zip;
    ASSERT_EQ(zip.CreateZip(written), 1) << zip.GetLastError();
    for (const test::PinnedKind& kind : test::PinnedKinds()) {
        struct stat status {};
        status.st_mode = static_cast<mode_t>(kind.mode);
        status.st_uid = test::kPinnedUid;
        status.st_gid = test::kPinnedGid;
        status.st_mtim = {static_cast<time_t>(kind.mtimeSeconds), 0};
        status.st_rdev = static_cast<dev_t>(kind.device);
        status.st_nlink = 2;
        archive::ItemAttributes attributes;
        attributes.extended = kind.attributes;
        switch (kind.kind) {
            case archive::ItemKind::RegularFile: {
                const fs::path source = temp / "file";
                test::WriteFileBytes(source, kind.content);
                ASSERT_EQ(::chmod(source.c_str(), kind.mode), 0);
                ASSERT_EQ(::chown(source.c_str(), test::kPinnedUid, test::kPinnedGid), 0);
                for (const auto& [name, value] : kind.attributes) {
                    ASSERT_EQ(
                        ::setxattr(source.c_str(), name.c_str(), value.data(), value.size(), 0), 0);
                }
                const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
                ASSERT_EQ(zip.AddFile(source, kind.name), 1) << zip.GetLastError();
                break;
            }
            case archive::ItemKind::HardLink:
                status.st_mode |= S_IFREG;
                ASSERT_EQ(zip.AddHardLink(status, kind.name, kind.content), 1);
                break;
            default:
                status.st_mode |= kind.kind == archive::ItemKind::Folder       ? S_IFDIR
                                  : kind.kind == archive::ItemKind::Fifo       ? S_IFIFO
                                  : kind.kind == archive::ItemKind::CharDevice ? S_IFCHR
                                                                               : S_IFBLK;
                ASSERT_EQ(zip.AddFromStatus(status, kind.name, attributes), 1);
        }
    }
    ASSERT_EQ(zip.Close(), 1) << zip.GetLastError();
    test::WriteFileBytes(fs::path(out) / "kinds-1.2.tkw", test::ReadFileBytes(written));
}

// Format 2.0's groups (groups-2.0.tkw): made from the items' fields alone, the same bytes on any
// machine but for the archive's id and time.
TEST(PinnedArchiveWriter, DISABLED_WritesThePinnedArchiveOfGroups) {
    const char* out = std::getenv("TARNWICK_PINNED_OUT");
    if (out == nullptr) {
        GTEST_SKIP() << "run with TARNWICK_PINNED_OUT naming the folder to write to";
    }
    test::TempDir temp;
    const fs::path written = temp / "groups.tkw";
    CZipEx zip;
    ASSERT_EQ(zip.CreateZip(written), 1) << zip.GetLastError();
    archive::DataCompressor compressor(0);
    archive::GroupBuilder group(archive::kMaxGroupBody);
    const auto storeGroup = [&] {
        ASSERT_EQ(zip.AddGroup(archive::PackGroup(group, compressor)), 1) << zip.GetLastError();
        group.Clear();
    };
    for (const test::PinnedGroupItem& pinned : test::PinnedGroupItems()) {
        archive::ItemInfo item;
        item.name = pinned.name;
        item.kind = pinned.kind;
        item.mode = pinned.mode;
        item.mtimeSeconds = pinned.mtimeSeconds;
        item.mtimeNanoseconds = pinned.mtimeNanoseconds;
        item.uid = test::kPinnedUid;
        item.gid = test::kPinnedGid;
        if (pinned.grouped) {
            group.Add(item, pinned.content);
            continue;
        }
        storeGroup();
        struct stat status {};
        status.st_mode = static_cast<mode_t>(S_IFDIR | pinned.mode);
        status.st_uid = test::kPinnedUid;
        status.st_gid = test::kPinnedGid;
        status.st_mtim = {static_cast<time_t>(pinned.mtimeSeconds), 0};
        ASSERT_EQ(zip.AddFromStatus(status, pinned.name), 1) << zip.GetLastError();
    }
    storeGroup();
    ASSERT_EQ(zip.Close(), 1) << zip.GetLastError();
    test::WriteFileBytes(fs::path(out) / "groups-2.0.tkw", test::ReadFileBytes(written));
}

}  // namespace
}  // namespace tkw
