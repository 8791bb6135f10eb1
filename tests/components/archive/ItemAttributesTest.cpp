// What an item has beyond its owner, mode and time (extended attributes, ACLs, a file capability,
// chattr flags) goes into the backup with it and comes back with it; what cannot be set is said,
// never silently dropped, and the item is still restored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "components/archive/DataCompressor.h"
#include "components/archive/ItemAttributes.h"
#include "components/archive/PackedItem.h"
#include "components/archive/ZipEx.h"
#include "components/utils/UniqueFd.h"
#include "tests/components/archive/ArchiveTestSupport.h"
#include "tests/components/archive/CraftedArchive.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using archive::ItemAttributes;
using archive::ItemKind;

// Little-endian: low byte first.
std::string U16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
// Little-endian, as the low half followed by the high half.
std::string U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v)) + U16(static_cast<std::uint16_t>(v >> 16));
}
// An ACL as the kernel's posix_acl_xattr layout has it: version 2, then (tag, perm, id) entries.
std::string Acl(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> e) {
    // The version word, then eight bytes per entry: two for the tag, two for the permissions and
    // four for the id.
    std::string out = U32(2);
    for (const auto& [tag, perm, id] : e) {
        out += U16(tag) + U16(perm) + U32(id);
    }
    return out;
}
// Compared byte for byte after the restore, so a reordered or rewritten ACL fails the test.
const std::string kFileAcl =
    Acl({{0x01, 6, ~0u}, {0x02, 4, 4242}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}});
const std::string kFolderDefaultAcl =
    Acl({{0x01, 7, ~0u}, {0x02, 7, 4242}, {0x04, 5, ~0u}, {0x10, 7, ~0u}, {0x20, 5, ~0u}});
// cap_net_raw=ep, revision 2.
const std::string kCapability = U32(0x02000001) + U32(1u << 13) + U32(0) + U32(0) + U32(0);

// Sets the attribute on the entry itself, without following links; flags 0 creates or replaces.
bool Set(const fs::path& path, const std::string& name, const std::string& value) {
    return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// A missing attribute gives "(none)" rather than an empty string, so an absent attribute and an
// empty value differ in a failure message.
std::string Get(const fs::path& path, const std::string& name) {
    std::string value(65536, '\0');
    const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    return n < 0 ? std::string("(none)") : value.substr(0, static_cast<std::size_t>(n));
}

// Only the flags a user may change are kept; 0 when the file cannot be opened or the ioctl fails.
std::uint32_t Flags(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    return fd.Valid() && ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) == 0
               ? static_cast<std::uint32_t>(flags) & FS_FL_USER_MODIFIABLE
               : 0;
}

// Reads the flags first and ORs in add, so the others stay; false where the file system has no
// such flags, letting the caller skip the flag checks.
bool SetFlags(const fs::path& path, std::uint32_t add) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    if (!fd.Valid() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) {
        return false;
    }
    flags |= static_cast<int>(add);
    return ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
}

class ItemAttributesTest : public ::testing::Test {
protected:
    test::TempDir m_temp;
    // Declared after m_temp, so it is initialized after the folder exists.
    const fs::path m_archive = m_temp / "attributes.tkw";
};

TEST_F(ItemAttributesTest, TheBlockReadsBackAndDamageIsRefused) {
    ItemAttributes attributes;
    attributes.flags = FS_NODUMP_FL;
    attributes.extended = {
        {"user.a", "1"}, {"user.empty", ""}, {"trusted.b", std::string(300, 'v')}};
    // Round trip: the decoded flags and attributes must equal what was encoded, the empty value
    // and the 300-byte value included.
    const std::string block = archive::EncodeAttributes(attributes);
    const auto decoded = archive::DecodeAttributes(block);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->flags, attributes.flags);
    EXPECT_EQ(decoded->extended, attributes.extended);

    std::string nul = archive::EncodeAttributes({0, {{"user.x", "v"}}});
    nul[12] = '\0';  // in the name
    // Each must be refused: one byte short, one byte too many, an 8-byte hand-made block, a NUL
    // inside a name, a 256-byte name, and an empty block.
    for (const std::string& damaged :
         {block.substr(0, block.size() - 1), block + "x",
          std::string("\0\0\0\0\xFF\xFF\xFF\x0F", 8), nul,
          archive::EncodeAttributes({0, {{std::string(256, 'n'), "v"}}}), std::string()}) {
        EXPECT_FALSE(archive::DecodeAttributes(damaged)) << damaged.size();
    }
}

TEST_F(ItemAttributesTest, AttributesAclsCapabilityAndFlagsComeBackWithTheirItems) {
    const fs::path file = m_temp / "file";
    const fs::path folder = m_temp / "folder";
    const fs::path fifo = m_temp / "fifo";
    test::WriteFileBytes(file, "bytes");
    fs::create_directory(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without user.* attributes there is nothing to test, so the test is skipped rather than
    // failed.
    if (!Set(file, "user.note", "hello") || !Set(folder, "user.note", "folder")) {
        GTEST_SKIP() << "this file system holds no user.* attributes";
    }
    ASSERT_TRUE(Set(file, "system.posix_acl_access", kFileAcl)) << std::strerror(errno);
    ASSERT_TRUE(Set(folder, "system.posix_acl_default", kFolderDefaultAcl));
    // security.capability and trusted.* attributes can only be set by root, so they are tested
    // only then; the fifo then has attributes only as root, which HasAttributes is checked against
    // below.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_TRUE(Set(file, "security.capability", kCapability)) << std::strerror(errno);
        ASSERT_TRUE(Set(fifo, "trusted.note", "pipe"));
    }
    // Flags are optional: their checks run only if both could be set.
    const bool flags = SetFlags(file, FS_NODUMP_FL) && SetFlags(folder, FS_NODUMP_FL);
    {
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(m_archive), 1);
        // Each item is stored under its absolute path, which the lookups below repeat.
        for (const fs::path& path : {file, folder, fifo}) {
            ASSERT_EQ(zip.AddFile(path, path.native()), 1) << zip.GetLastError();
        }
    }
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    EXPECT_TRUE(zip.Verify().empty());
    // Each item with attributes follows their item; the name finds the item.
    for (const fs::path& path : {file, folder, fifo}) {
        const int index = zip.FindZipItem(path.native());
        // The index is above 0, and the index found belongs to the item, never to its attributes
        // record.
        ASSERT_GT(index, 0);
        EXPECT_NE(zip.GetItemInfo(index)->kind, ItemKind::Attributes);
        EXPECT_EQ(zip.HasAttributes(index), root || path != fifo) << path;
    }
    const fs::path out = m_temp / "out";
    zip.StartExtractionRun();  // notices are kept for a run
    for (const fs::path& path : {file, folder, fifo}) {
        ASSERT_EQ(zip.GetItemFileUnder(zip.FindZipItem(path.native()), out), 1)
            << zip.GetLastError();
    }
    // Everything set in the backup could be set on restore, so there is nothing to say.
    EXPECT_TRUE(zip.TakeExtractionNotices().empty());
    // Items are restored under out at their stored path, e.g. /tmp/x/file comes back as
    // out/tmp/x/file.
    const auto restored = [&](const fs::path& path) { return out / path.relative_path(); };
    EXPECT_EQ(Get(restored(file), "user.note"), "hello");
    EXPECT_EQ(Get(restored(file), "system.posix_acl_access"), kFileAcl);
    EXPECT_EQ(Get(restored(folder), "user.note"), "folder");
    EXPECT_EQ(Get(restored(folder), "system.posix_acl_default"), kFolderDefaultAcl);
    if (root) {
        EXPECT_EQ(Get(restored(file), "security.capability"), kCapability)
            << "set after the owner, which clears it";
        EXPECT_EQ(Get(restored(fifo), "trusted.note"), "pipe");
    }
    if (flags) {
        EXPECT_EQ(Flags(restored(file)) & FS_NODUMP_FL, FS_NODUMP_FL);
        EXPECT_EQ(Flags(restored(folder)) & FS_NODUMP_FL, FS_NODUMP_FL);
    }
}

// An attribute the target refuses is said, naming the file and the attribute, and the file is
// still restored with the rest.
TEST_F(ItemAttributesTest, AnAttributeThatCannotBeSetIsSaidAndTheFileStillRestored) {
    const fs::path file = m_temp / "file";
    test::WriteFileBytes(file, "bytes");
    archive::DataCompressor compressor;
    // The packed item's attributes are replaced with an ACL value that is not a valid ACL, so
    // setting it on restore fails.
    archive::PackedItem packed = archive::PackItem(file, "/data/file", compressor);
    ASSERT_TRUE(packed.Packed());
    packed.attributes.extended = {{"system.posix_acl_access", "not an ACL"}, {"user.kept", "yes"}};
    {
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(m_archive), 1);
        ASSERT_EQ(zip.AddPacked(std::move(packed)), 1);
        // Two entries: the attributes record and the item.
        EXPECT_EQ(zip.GetNrOfFiles(), 2);
    }
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    zip.StartExtractionRun();
    const fs::path out = m_temp / "out";
    // GetItemFile writes the item to out itself, not under it.
    ASSERT_EQ(zip.GetItemFile(zip.FindZipItem("/data/file"), out), 1) << zip.GetLastError();
    EXPECT_EQ(test::ReadFileBytes(out), "bytes");
    const auto notices = zip.TakeExtractionNotices();
    // One notice only, for the refused ACL; the text names the file and the attribute.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("File \"" + out.native() + "\": not kept: system.posix_acl_access ("),
              std::string::npos)
        << notices[0];
    EXPECT_EQ(Get(out, "user.kept"), "yes") << "the others are kept";
}

// Attributes whose item a killed writer never wrote belong to nothing: the next item added under
// that name is not given them.
TEST_F(ItemAttributesTest, AttributesLeftWithoutTheirItemAreNotGivenToTheNextOne) {
    const fs::path file = m_temp / "file";
    test::WriteFileBytes(file, "bytes");
    if (!Set(file, "user.revoked", "grant")) {
        GTEST_SKIP() << "this file system holds no user.* attributes";
    }
    std::uint64_t attributesEnd = 0;
    {
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(m_archive), 1);
        ASSERT_EQ(zip.AddFile(file, "/data/file"), 1);
        ASSERT_EQ(zip.GetItemInfo(0)->kind, ItemKind::Attributes);
        // The end of the attributes record, which the archive is cut at below so that only the
        // item's record is missing.
        attributesEnd = zip.GetItemInfo(0)->recordOffset + zip.GetItemInfo(0)->recordLength;
    }
    // As a writer killed between the two records leaves it.
    test::WriteFileBytes(m_archive,
                         test::Unclosed(test::ReadFileBytes(m_archive)).substr(0, attributesEnd));
    // With the attribute removed from the source, any user.revoked seen after the restore could
    // only come from the orphaned record.
    ASSERT_EQ(::removexattr(file.c_str(), "user.revoked"), 0);
    {
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        // The cut archive lists no files, and since it was left unclosed, a repair is pending.
        EXPECT_EQ(zip.GetNrOfFiles(), 0);
        EXPECT_TRUE(zip.IsRepairPending());
        ASSERT_EQ(zip.AddFile(file, "/data/file"), 1);
    }
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    ASSERT_EQ(zip.GetNrOfFiles(), 1);
    // The re-added item is now at index 0, with no attributes record before it.
    EXPECT_FALSE(zip.HasAttributes(0));
    const fs::path out = m_temp / "out";
    ASSERT_EQ(zip.GetItemFile(0, out), 1);
    EXPECT_EQ(Get(out, "user.revoked"), "(none)");
}

}  // namespace
}  // namespace tkw
