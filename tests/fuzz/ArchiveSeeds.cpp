// Writes the fuzzer's starting corpus: valid archives (closed with an index, cut short without
// one, with a symbolic link and an empty file; with folders, attributes, a second name of a file,
// FIFOs and devices; with groups of small items, one stored uncompressed), damaged ones, ones cut
// after they were closed, the first bytes of one, an item of a kind a later version writes, and
// crafted layouts that once made the recovery scan take quadratic time.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "components/archive/DataCompressor.h"
#include "components/archive/ItemGroup.h"
#include "components/archive/ZipEx.h"
#include "tests/components/archive/CraftedArchive.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A crafted layout followed by one intact item, which the scan must still find.
std::string WithItemAfter(const std::string& layout) {
    tkw::test::CraftedArchive file;
    file.Bytes() = layout;
    file.AppendEmptyItem("/after/the/layout");
    return file.Bytes();
}

void WriteDamagedCopies(const fs::path& corpus, const std::string& closed) {
    std::string damagedIndex = closed;
    damagedIndex[damagedIndex.size() - 1] ^= 0x01;
    WriteAll(corpus / "damaged-index.tkw", damagedIndex);
    WriteAll(corpus / "cut-in-an-item.tkw", closed.substr(0, closed.size() / 2));
    // The footer's first field is the index offset: the end of the last item. The header still
    // says the archive was closed; as version 1.0 wrote it, it says nothing.
    std::uint64_t dataEnd = 0;
    for (int i = 0; i < 8; ++i) {
        dataEnd |= std::uint64_t{static_cast<unsigned char>(closed[closed.size() - 40 + i])}
                   << (8 * i);
    }
    WriteAll(corpus / "cut-after-closing.tkw", closed.substr(0, dataEnd));
    WriteAll(corpus / "version-1.0.tkw", tkw::test::WrittenByVersion10(closed));
    WriteAll(corpus / "header-prefix.tkw", closed.substr(0, 17));
    WriteAll(corpus / "empty.tkw", "");
}

// Two groups around an item of its own: one compressed, one of long names stored uncompressed.
void WriteGroups(const fs::path& corpus) {
    tkw::archive::DataCompressor compressor(0);
    tkw::archive::GroupBuilder group(tkw::archive::kMaxGroupBody);
    tkw::archive::ItemInfo item;
    tkw::CZipEx zip;
    zip.CreateZip(corpus / "groups.tkw");
    for (int i = 0; i < 6; ++i) {
        item.name = "/home/g/f" + std::to_string(i);
        item.kind =
            i == 5 ? tkw::archive::ItemKind::SymbolicLink : tkw::archive::ItemKind::RegularFile;
        group.Add(item, i == 5 ? "f0"
                               : std::string(static_cast<std::size_t>(i) * 30,
                                             static_cast<char>('a' + i)));
    }
    zip.AddGroup(tkw::archive::PackGroup(group, compressor));
    struct stat status {};
    status.st_mode = S_IFDIR | 0700;
    zip.AddFromStatus(status, "/home/g/own");
    group.Clear();
    item.kind = tkw::archive::ItemKind::Folder;
    for (int i = 0; i < 40; ++i) {
        item.name = "/home/g/" + std::string(500, 'd') + std::to_string(i);
        group.Add(item, {});
    }
    zip.AddGroup(tkw::archive::PackGroup(group, compressor));
}

void WriteCraftedLayouts(const fs::path& corpus) {
    WriteAll(corpus / "nested-chunks.tkw",
             WithItemAfter(tkw::test::NestedSwallowingChunks(64 << 10)));
    WriteAll(corpus / "header-flood.tkw", WithItemAfter(tkw::test::HeaderFlood(160 << 10)));
    WriteAll(corpus / "wrong-checks.tkw",
             WithItemAfter(tkw::test::WrongChecksInLongNames(160 << 10)));
    // An item of a kind a later version writes, between two this version knows.
    tkw::test::CraftedArchive later;
    later.AppendEmptyItem("/home/a/known");
    const tkw::archive::ItemInfo record = later.AppendEmptyRecord("/home/a/later-kind");
    later.AppendEmptyItem("/home/a/known-after");
    WriteAll(corpus / "unknown-kind.tkw", tkw::test::WithRecordKind(later.Bytes(), record, 10));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 64;
    }
    const fs::path corpus = argv[1];
    fs::create_directories(corpus);
    const fs::path sources = corpus / ".sources";
    fs::create_directories(sources);
    std::ofstream(sources / "text") << std::string(3000, 'a') << "some text\n";
    std::ofstream(sources / "empty");
    std::ofstream(sources / "small") << "x";
    fs::remove(sources / "link");
    fs::create_symlink("text", sources / "link");

    const auto make = [&](const std::string& name, bool close) {
        tkw::CZipEx zip;
        zip.CreateZip(corpus / name);
        zip.AddFile(sources / "text", "/home/a/text.txt");
        zip.AddFile(sources / "empty", "/home/a/empty");
        zip.AddFile(sources / "link", "/home/a/link");
        zip.AddFile(sources / "small", "/home/a/small");
        if (!close) {
            ::_exit(0);  // leaves the archive without its index, as a crash would
        }
    };
    make("closed.tkw", true);
    {
        // A folder with attributes, a FIFO and two devices, as a walk stores them from what stat
        // said, and a second name of a file.
        tkw::CZipEx zip;
        zip.CreateZip(corpus / "special-kinds.tkw");
        struct stat status {};
        status.st_mode = S_IFDIR | 0750;
        tkw::archive::ItemAttributes attributes;
        attributes.flags = 0x40;
        attributes.extended = {{"user.note", "hello"}, {"trusted.x", std::string(40, 'v')}};
        zip.AddFromStatus(status, "/home/a", attributes);
        zip.AddFile(sources / "small", "/home/a/small");
        status.st_mode = S_IFREG | 0644;
        zip.AddHardLink(status, "/home/a/small-again", "/home/a/small");
        status.st_mode = S_IFIFO | 0600;
        zip.AddFromStatus(status, "/home/a/pipe");
        status.st_mode = S_IFCHR | 0666;
        status.st_rdev = makedev(1, 3);
        zip.AddFromStatus(status, "/home/a/null");
        status.st_mode = S_IFBLK | 0660;
        status.st_rdev = makedev(7, 0);
        zip.AddFromStatus(status, "/home/a/loop0");
    }
    if (::fork() == 0) {
        make("unclosed.tkw", false);
    }
    ::wait(nullptr);
    fs::remove_all(sources);
    WriteDamagedCopies(corpus, ReadAll(corpus / "closed.tkw"));
    WriteCraftedLayouts(corpus);
    WriteGroups(corpus);
    return 0;
}
