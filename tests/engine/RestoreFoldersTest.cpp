// A backup of a tree gives back the tree: folders (empty ones too) with their owners, modes and
// times, and FIFOs, while the lines and counters keep telling of files.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>

#include "components/utils/UniqueFd.h"
#include "engine/RestoreOptions.h"
#include "engine/TreeOrder.h"
#include "shell/profile/ProfileKeys.h"
#include "shell/profile/ProfileStore.h"
#include "tests/support/EngineFixture.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using test::HasLine;
using test::Q;

constexpr uid_t kOtherUser = 4242;

bool IsRoot() {
    return ::geteuid() == 0;
}

// What a restore must give back of an entry.
struct Entry {
    mode_t type = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    timespec mtime{};
    dev_t rdev = 0;
    bool operator==(const Entry& other) const {
        return type == other.type && mode == other.mode && uid == other.uid && gid == other.gid &&
               mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec &&
               rdev == other.rdev;
    }
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "type " << std::oct << e.type << " mode " << e.mode << std::dec << " owner "
               << e.uid << ":" << e.gid << " mtime " << e.mtime.tv_sec << "." << e.mtime.tv_nsec
               << " rdev " << e.rdev;
}

std::optional<Entry> EntryAt(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Entry{status.st_mode & S_IFMT, status.st_mode & 07777,
                 status.st_uid,           status.st_gid,
                 status.st_mtim,          S_ISCHR(status.st_mode) ? status.st_rdev : 0};
}

// Every entry below `root` (itself included), by its path below `root`.
std::map<std::string, Entry> TreeBelow(const fs::path& root) {
    std::map<std::string, Entry> tree{{".", *EntryAt(root)}};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        tree[fs::relative(entry.path(), root).native()] = *EntryAt(entry.path());
    }
    return tree;
}

void SetTime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class RestoreFolders : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        WriteProfileInt(profile::kRestorePromptDontShowAgain, 1);
    }

    // A tree with an empty folder, a private one owned by another user, a read-only one holding a
    // file, a FIFO and (as root) a character device; every folder's time set after its content.
    fs::path MakeTree() {
        const fs::path top = m_source / "top";
        MakeFile("top/private/secret", "s");
        MakeFile("top/readonly/kept", "k");
        fs::create_directories(top / "empty");
        EXPECT_EQ(::mkfifo((top / "pipe").c_str(), 0620), 0);
        if (IsRoot()) {
            EXPECT_EQ(::mknod((top / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
            EXPECT_EQ(::chown((top / "private").c_str(), kOtherUser, kOtherUser + 1), 0);
            EXPECT_EQ(::chown((top / "private" / "secret").c_str(), kOtherUser, kOtherUser), 0);
        }
        const std::vector<std::pair<std::string, mode_t>> modes = {
            {"private", 0700}, {"readonly", 0555}, {"empty", 02710}, {"", 0751}};
        std::int64_t seconds = 1'600'000'000;
        for (const auto& [name, mode] : modes) {
            ::chmod((top / name).c_str(), mode);
            SetTime(top / name, seconds += 1000, 123456789);
        }
        SetTime(top / "pipe", seconds += 1000, 5);
        return top;
    }

    // Every item, in the order the command-line tool restores them all.
    std::vector<int> AllItems() {
        std::vector<std::string> names;
        const CZipEx* archive = m_engine.LoadedArchive();
        for (int i = 0; i < archive->GetNrOfFiles(); ++i) {
            names.push_back(archive->GetItemFileName(i));
        }
        return ItemsInTreeOrder(names);
    }

    int Restore(const IRestoreOptions& options) {
        m_log.clear();
        return m_engine.RestoreItems(AllItems(), m_restored, options);
    }

    RestoreCounters m_restored;
};

TEST_F(RestoreFolders, ATreeComesBackWithItsFoldersOwnersModesTimesAndNodes) {
    const fs::path top = MakeTree();
    const std::map<std::string, Entry> before = TreeBelow(top);
    ASSERT_EQ(Run({top}), 0);
    const int files = IsRoot() ? 4 : 3;  // secret, kept, pipe and null
    EXPECT_EQ(m_counters.added, static_cast<std::uint32_t>(files)) << "folders are not files";

    struct Case {
        const char* name;
        int mode;
        fs::path restoredTop;
    };
    const fs::path under = m_temp / "under";
    for (const Case& c :
         {Case{"under a folder", IRestoreOptions::kUnderFolder, under / top.relative_path()},
          Case{"at the original paths", IRestoreOptions::kOriginalPaths, top}}) {
        SCOPED_TRACE(c.name);
        if (c.mode == IRestoreOptions::kOriginalPaths) {
            // The read-only folder must be writable again to be removed.
            ::chmod((top / "readonly").c_str(), 0755);
            fs::remove_all(top);
        }
        const CFixedRestoreOptions options(c.mode, under.native(), IRestoreOptions::kSkip);
        ASSERT_EQ(Restore(options), 0);
        EXPECT_EQ(TreeBelow(c.restoredTop), before);
        EXPECT_EQ(test::ReadFileBytes(c.restoredTop / "readonly" / "kept"), "k")
            << "written before its folder was made read-only";
        EXPECT_EQ(m_restored.succeeded, files);
        EXPECT_EQ(m_restored.failed, 0);
        const Lines log = LogLines();
        EXPECT_EQ(log.size(), static_cast<std::size_t>(files) + 2) << "a line per file, none per "
                                                                      "folder";
        EXPECT_EQ(log.back(), " Restore finished!");
    }
}

TEST_F(RestoreFolders, AFolderThatIsThereAlreadyIsLeftAsItIs) {
    const fs::path top = MakeTree();
    ASSERT_EQ(Run({top}), 0);
    ::chmod((top / "readonly").c_str(), 0755);
    fs::remove_all(top / "readonly");
    ::chmod(top.c_str(), 0700);
    SetTime(top, 42, 0);
    const Entry topBefore = *EntryAt(top);

    ASSERT_EQ(
        Restore(CFixedRestoreOptions(IRestoreOptions::kOriginalPaths, "", IRestoreOptions::kSkip)),
        0);
    EXPECT_EQ(m_restored.failed, 0);
    const Entry readonly = *EntryAt(top / "readonly");
    EXPECT_EQ(readonly.mode, 0555u) << "the missing folder is made with its stored mode";
    Entry expectedTop = topBefore;
    expectedTop.mtime = EntryAt(top)->mtime;  // a new entry in it changes its time
    EXPECT_EQ(*EntryAt(top), expectedTop) << "the existing folder keeps its own mode and owner";
}

TEST_F(RestoreFolders, AFolderThatCannotBeMadeFailsWithItsReason) {
    const fs::path top = MakeTree();
    ASSERT_EQ(Run({top}), 0);
    const fs::path under = m_temp / "under";
    const fs::path inTheWay = under / top.relative_path() / "empty";
    fs::create_directories(inTheWay.parent_path());
    test::WriteFileBytes(inTheWay, "a file where the folder goes");

    ASSERT_EQ(Restore(CFixedRestoreOptions(IRestoreOptions::kUnderFolder, under.native(),
                                           IRestoreOptions::kSkip)),
              0);
    EXPECT_TRUE(HasLine(LogLines(), " Failed--Folder " + Q(inTheWay) +
                                        ": something that is not a folder is in the way of " +
                                        inTheWay.native() + "!"))
        << ::testing::PrintToString(LogLines());
    EXPECT_EQ(m_restored.failed, 1) << "a run that could not make a folder did not do its work";
    EXPECT_EQ(test::ReadFileBytes(inTheWay), "a file where the folder goes");
}

// A folder the run made gets its mode even when the run is cancelled after it: none is left with
// the owner-only access it was made with.
TEST_F(RestoreFolders, ACancelledRunStillGivesTheFoldersItMadeTheirModes) {
    const fs::path top = MakeTree();
    const std::map<std::string, Entry> before = TreeBelow(top);
    ASSERT_EQ(Run({top}), 0);
    const fs::path under = m_temp / "under";
    m_host.cancelChecks = 0;
    m_host.cancelAt = [](int check) { return check >= 3; };
    EXPECT_EQ(Restore(CFixedRestoreOptions(IRestoreOptions::kUnderFolder, under.native(),
                                           IRestoreOptions::kSkip)),
              1);
    const fs::path restoredTop = under / top.relative_path();
    ASSERT_TRUE(fs::exists(restoredTop));
    int folders = 0;
    for (const auto& [name, entry] : TreeBelow(restoredTop)) {
        if (entry.type == S_IFDIR) {
            ++folders;
            EXPECT_EQ(entry.mode, before.at(name).mode) << name;
        }
    }
    EXPECT_GE(folders, 2);
}

// Asked for after a file below it, a folder is still made first, with its stored metadata.
TEST_F(RestoreFolders, AFolderAskedForAfterAFileBelowItIsMadeFirst) {
    const fs::path top = MakeTree();
    ASSERT_EQ(Run({top}), 0);
    const CZipEx* archive = m_engine.LoadedArchive();
    const int secret = archive->FindZipItem((top / "private" / "secret").native());
    const int folder = archive->FindZipItem((top / "private").native());
    const fs::path under = m_temp / "under";
    m_log.clear();
    ASSERT_EQ(m_engine.RestoreItems({secret, folder}, m_restored,
                                    CFixedRestoreOptions(IRestoreOptions::kUnderFolder,
                                                         under.native(), IRestoreOptions::kSkip)),
              0);
    const auto restored = EntryAt(under / top.relative_path() / "private");
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, *EntryAt(top / "private"));
}

// A folder the run made that is swapped for another before the run ends is not given the stored
// owner and mode: the run says so and counts it failed.
TEST_F(RestoreFolders, AFolderReplacedDuringTheRunIsNotGivenItsMetadata) {
    const fs::path top = MakeTree();
    ASSERT_EQ(Run({top}), 0);
    const fs::path under = m_temp / "under";
    const fs::path made = under / top.relative_path() / "readonly";
    m_host.onCall = [&](const std::string& call) {
        if (call.starts_with("Line Writting file " + made.native())) {
            fs::rename(made, m_temp / "aside");
            fs::create_directory(made);
            ::chmod(made.c_str(), 0700);
        }
    };
    ASSERT_EQ(Restore(CFixedRestoreOptions(IRestoreOptions::kUnderFolder, under.native(),
                                           IRestoreOptions::kSkip)),
              0);
    m_host.onCall = nullptr;
    EXPECT_TRUE(HasLine(LogLines(), " Failed--Folder " + Q(made) + ": the folder " + made.native() +
                                        " made by this restore was moved or replaced meanwhile!"))
        << ::testing::PrintToString(LogLines());
    EXPECT_EQ(m_restored.failed, 1);
    EXPECT_EQ(EntryAt(made)->mode, 0700u);
}

// A file with two names is stored once, the second name as a link to the first item; restored
// together they are one file again, and the second alone is a file of its own.
TEST_F(RestoreFolders, AFileWithTwoNamesIsStoredOnceAndComesBackAsOneFile) {
    // Walked first (sub-folders come first), yet after the other names in the tree's order; with
    // an attribute, and (as root) append-only, which takes no new name unless lifted.
    const fs::path first = MakeFile("two/z/first", std::string(100000, 'x'));
    const bool attributes = ::lsetxattr(first.c_str(), "user.note", "n", 1, 0) == 0;
    const auto setAppendOnly = [](const fs::path& path, bool on) {
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        int flags = 0;
        if (!fd.Valid() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) {
            return false;
        }
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        return ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
    };
    const fs::path second = m_source / "two" / "second";
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    const fs::path third = m_source / "two" / "third";
    ASSERT_EQ(::link(first.c_str(), third.c_str()), 0);
    const bool appendOnly = setAppendOnly(first, true);
    ASSERT_EQ(Run({m_source / "two"}), 0);
    setAppendOnly(first, false);
    EXPECT_EQ(m_counters.added, 3u) << "each name is a file for the counters";
    const CZipEx* archive = m_engine.LoadedArchive();
    int links = 0;
    for (int i = 0; i < archive->GetNrOfFiles(); ++i) {
        links += archive->GetItemInfo(i)->kind == archive::ItemKind::HardLink ? 1 : 0;
    }
    EXPECT_EQ(links, 2) << "the bytes are stored once";
    EXPECT_LT(fs::file_size(BackupFile()), 2000u);

    const fs::path under = m_temp / "under";
    ASSERT_EQ(Restore(CFixedRestoreOptions(IRestoreOptions::kUnderFolder, under.native(),
                                           IRestoreOptions::kSkip)),
              0);
    EXPECT_EQ(m_restored.succeeded, 3);
    const auto restored = [&](const fs::path& path) { return under / path.relative_path(); };
    const struct stat made = [&] {
        struct stat status {};
        ::stat(restored(first).c_str(), &status);
        return status;
    }();
    EXPECT_EQ(made.st_nlink, 3u);
    for (const fs::path& name : {second, third}) {
        struct stat status {};
        ASSERT_EQ(::stat(restored(name).c_str(), &status), 0);
        EXPECT_EQ(status.st_ino, made.st_ino) << name;
    }
    if (attributes) {
        char value[8] = {};
        EXPECT_EQ(::lgetxattr(restored(second).c_str(), "user.note", value, sizeof value), 1);
    }
    if (appendOnly) {
        const UniqueFd fd(::open(restored(first).c_str(), O_RDONLY | O_CLOEXEC));
        int flags = 0;
        ASSERT_EQ(::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags), 0);
        EXPECT_NE(flags & FS_APPEND_FL, 0) << "put back after the links";
        setAppendOnly(restored(first), false);
    }

    // Only a second name: its bytes, as a file of its own.
    const fs::path alone = m_temp / "alone";
    const int index = archive->FindZipItem(second.native());
    m_log.clear();
    ASSERT_EQ(m_engine.RestoreItems({index}, m_restored,
                                    CFixedRestoreOptions(IRestoreOptions::kUnderFolder,
                                                         alone.native(), IRestoreOptions::kSkip)),
              0);
    EXPECT_EQ(m_restored.succeeded, 1);
    EXPECT_EQ(test::ReadFileBytes(alone / second.relative_path()), std::string(100000, 'x'));
    EXPECT_FALSE(fs::exists(alone / first.relative_path()));
}

// Through a whole run, small files (which a run may write ahead on other threads) and folders get
// their extended attributes back; the attributes' own items are neither files nor lines.
TEST_F(RestoreFolders, ExtendedAttributesComeBackThroughARun) {
    const fs::path folder = m_source / "attrs";
    std::vector<fs::path> files;
    for (int i = 0; i < 20; ++i) {
        files.push_back(MakeFile("attrs/f" + std::to_string(i), "small " + std::to_string(i)));
    }
    const auto set = [](const fs::path& path, const std::string& value) {
        return ::lsetxattr(path.c_str(), "user.note", value.data(), value.size(), 0) == 0;
    };
    if (!set(folder, "folder")) {
        GTEST_SKIP() << "this file system holds no user.* attributes";
    }
    for (const fs::path& file : files) {
        ASSERT_TRUE(set(file, file.filename().native()));
    }
    ASSERT_EQ(Run({folder}), 0);
    EXPECT_EQ(m_counters.added, files.size());
    const fs::path under = m_temp / "under";
    ASSERT_EQ(Restore(CFixedRestoreOptions(IRestoreOptions::kUnderFolder, under.native(),
                                           IRestoreOptions::kSkip)),
              0);
    EXPECT_EQ(m_restored.succeeded, static_cast<int>(files.size()));
    EXPECT_EQ(LogLines().size(), files.size() + 2) << "no line for an item's attributes";
    const auto get = [](const fs::path& path) {
        std::string value(256, '\0');
        const ssize_t n = ::lgetxattr(path.c_str(), "user.note", value.data(), value.size());
        return n < 0 ? std::string("(none)") : value.substr(0, static_cast<std::size_t>(n));
    };
    EXPECT_EQ(get(under / folder.relative_path()), "folder");
    for (const fs::path& file : files) {
        EXPECT_EQ(get(under / file.relative_path()), file.filename().native());
    }
}

// The bytes of the file at `path`, reached one folder at a time: the path may be longer than the
// path calls take.
std::string ReadDeep(const fs::path& path) {
    UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::vector<std::string> names(std::next(path.begin()), path.end());
    for (std::size_t i = 0; i + 1 < names.size() && at.Valid(); ++i) {
        at = UniqueFd(::openat(at.Get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    const UniqueFd file(at.Valid() ? ::openat(at.Get(), names.back().c_str(), O_RDONLY | O_CLOEXEC)
                                   : -1);
    std::string bytes(64, '\0');
    const ssize_t n = file.Valid() ? ::read(file.Get(), bytes.data(), bytes.size()) : -1;
    return n < 0 ? std::string("(unreadable)") : bytes.substr(0, static_cast<std::size_t>(n));
}

// Removes a tree whose paths are too long for the path calls, with a tool that walks it.
struct DeepTree {
    fs::path top;
    ~DeepTree() { std::system(("rm -rf '" + top.native() + "'").c_str()); }
};

// A path longer than the path calls take is restored whole, at its original place and below a
// chosen folder, and the run says it finished.
TEST_F(RestoreFolders, APathLongerThanThePathCallsTakeIsRestoredWhole) {
    const std::string component(200, 'd');
    fs::path deep = m_source / "deep";
    fs::create_directories(deep);
    const DeepTree sourceTree{deep};
    UniqueFd at(::open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (deep.native().size() < PATH_MAX + 300) {
        ASSERT_EQ(::mkdirat(at.Get(), component.c_str(), 0750), 0);
        at = UniqueFd(::openat(at.Get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        deep /= component;
    }
    const UniqueFd file(::openat(at.Get(), "far.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0640));
    ASSERT_EQ(::write(file.Get(), "far down", 8), 8);
    deep /= "far.txt";
    ASSERT_EQ(Run({m_source / "deep"}), 0);
    EXPECT_EQ(m_counters.added, 1u);

    const fs::path under = m_temp / "under";
    const DeepTree restoredTree{under};
    for (const int mode : {IRestoreOptions::kUnderFolder, IRestoreOptions::kOriginalPaths}) {
        SCOPED_TRACE(mode);
        if (mode == IRestoreOptions::kOriginalPaths) {
            std::system(("rm -rf '" + (m_source / "deep").native() + "'").c_str());
        }
        ASSERT_EQ(Restore(CFixedRestoreOptions(mode, under.native(), IRestoreOptions::kSkip)), 0);
        EXPECT_EQ(m_restored.succeeded, 1);
        EXPECT_EQ(m_restored.failed, 0);
        EXPECT_EQ(LogLines().back(), " Restore finished!");
        const fs::path restored =
            mode == IRestoreOptions::kUnderFolder ? under / deep.relative_path() : deep;
        EXPECT_EQ(ReadDeep(restored), "far down");
    }
}

}  // namespace
}  // namespace tkw
