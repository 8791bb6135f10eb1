// Where a restored file's bytes wait until they are complete: nothing of a killed restore stays
// behind, what killed restores left earlier is cleared away, and a restore still running is never
// disturbed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "components/archive/Extraction.h"
#include "components/archive/ZipEx.h"
#include "tests/components/archive/ArchiveTestSupport.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using archive::DataSource;
using archive::ItemInfo;
using archive::Staging;
using test::ReadFileBytes;
using test::WriteFileBytes;

// The start of a named temporary's name; TemporariesIn counts only entries that begin with it.
constexpr std::string_view kPrefix = ".tkw-restore-";

// A non-default mode and an mtime with nanoseconds let the test see that both are applied; owner
// and group are the test's own user.
ItemInfo FileItem(std::uint64_t size) {
    ItemInfo item;
    item.name = "/file";
    item.mode = 0640;
    item.mtimeSeconds = 1600000000;
    item.mtimeNanoseconds = 123456789;
    item.uid = ::getuid();
    item.gid = ::getgid();
    item.size = size;
    return item;
}

// The bytes are copied into the lambda, so the source outlives the caller's string; all of them go
// to the sink in one call, and the sink's result is returned.
DataSource BytesSource(const std::string& bytes) {
    return [bytes](const archive::RecordReader::Sink& sink, Error&) { return sink(bytes); };
}

// Gives some bytes and then reports damage, as a corrupt item does.
DataSource DamagedSource(const std::string& bytes) {
    // The sink's result is ignored: whatever it took, the source ends with an error and false, so
    // the writer must discard the partial file.
    return [bytes](const archive::RecordReader::Sink& sink, Error& error) {
        sink(bytes);
        error = "damaged item";
        return false;
    };
}

std::vector<std::string> TemporariesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().native().starts_with(kPrefix)) {
            names.push_back(entry.path().filename().native());
        }
    }
    return names;
}

// Probes O_TMPFILE support by opening an unnamed file in the folder; if the folder cannot be
// opened, openat gets -1 and fails, so the probe returns false.
bool FolderHasUnnamedFiles(const fs::path& folder) {
    const int dirfd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    ::close(dirfd);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

class ExtractionTemporary : public ::testing::Test {
protected:
    // Writes `source` as the file `name` in `folder` the way a restore does.
    bool Write(const fs::path& folder, const std::string& name, const DataSource& source,
               std::uint64_t size, Staging staging, Error& error) {
        // An O_PATH descriptor of the folder, handed to WriteRegularFile together with the name
        // and the full path.
        const UniqueFd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(folderFd.Valid());
        return archive::WriteRegularFile({folderFd.Get(), name, folder / name}, FileItem(size),
                                         source, staging, error);
    }

    test::TempDir m_temp;
};

TEST_F(ExtractionTemporary, AFileIsPutInPlaceOnlyWhenCompleteAndNeverThroughALink) {
    const fs::path outside = m_temp / "outside";
    WriteFileBytes(outside, "outside");
    const struct {
        const char* description;
        std::function<void(const fs::path& target)> before;  // what is at the target first
        bool damaged;
        std::string expected;  // at the target afterwards
    } cases[] = {
        {"new file", [](const fs::path&) {}, false, "new bytes"},
        {"replacing a file", [](const fs::path& t) { WriteFileBytes(t, "old bytes"); }, false,
         "new bytes"},
        {"replacing a link", [&](const fs::path& t) { fs::create_symlink(outside, t); }, false,
         "new bytes"},
        {"damaged, no file before", [](const fs::path&) {}, true, ""},
        {"damaged, a file before", [](const fs::path& t) { WriteFileBytes(t, "old bytes"); }, true,
         "old bytes"},
    };
    // Every case runs for both stagings in a folder of its own, e.g. case 2 named goes to
    // "case2n", so nothing one run leaves reaches another.
    for (const Staging staging : {Staging::Unnamed, Staging::Named}) {
        int n = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.description) +
                         (staging == Staging::Named ? ", named" : ", unnamed"));
            const fs::path folder =
                m_temp / ("case" + std::to_string(n++) + (staging == Staging::Named ? "n" : "u"));
            fs::create_directories(folder);
            // In the link case the target is a symlink to outside; outside must still read
            // "outside" afterwards, so the link is replaced, not written through.
            c.before(folder / "file");
            const std::string bytes = "new bytes";
            Error error;
            const bool ok =
                Write(folder, "file", c.damaged ? DamagedSource(bytes) : BytesSource(bytes),
                      bytes.size(), staging, error);

            // Success exactly when the source was not damaged; a damaged write keeps what was
            // there before, or leaves no file.
            EXPECT_EQ(ok, !c.damaged) << error.text;
            EXPECT_EQ(ReadFileBytes(folder / "file"), c.expected);
            // Success or failure alike, no entry with the temporary prefix is left in the folder.
            EXPECT_EQ(TemporariesIn(folder), std::vector<std::string>{});
            EXPECT_EQ(ReadFileBytes(outside), "outside");
            if (ok) {
                // LinkStatus does not follow links, so S_ISREG proves a former link was replaced
                // by a regular file.
                const struct stat info = test::LinkStatus(folder / "file");
                EXPECT_TRUE(S_ISREG(info.st_mode));
                // The mask drops the file type bits, leaving permission and special bits.
                EXPECT_EQ(info.st_mode & 07777, 0640u);
                EXPECT_EQ(info.st_mtim.tv_sec, 1600000000);
                EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
            }
        }
    }
}

TEST_F(ExtractionTemporary, TemporariesOfKilledRestoresGoButOnesInUseAndOtherNamesStay) {
    const struct {
        const char* description;
        std::function<bool(const fs::path& folder, Error& error)> restore;
    } cases[] = {
        {"restore from a backup",
         [&](const fs::path& folder, Error& error) {
             WriteFileBytes(m_temp / "source", "new bytes");
             CZipEx zip;
             EXPECT_EQ(zip.CreateZip(m_temp / "backup.tkw"), 1);
             EXPECT_EQ(zip.AddFile(m_temp / "source", "/file"), 1);
             // GetItemFileUnder returns 1 on success; the error is taken from the archive either
             // way.
             const bool ok = zip.GetItemFileUnder(0, folder) == 1;
             error = zip.GetLastError();
             return ok;
         }},
        {"named temporary",
         [&](const fs::path& folder, Error& error) {
             return Write(folder, "file", BytesSource("new bytes"), 9, Staging::Named, error);
         }},
        {"unnamed temporary",
         [&](const fs::path& folder, Error& error) {
             return Write(folder, "file", BytesSource("new bytes"), 9, Staging::Unnamed, error);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const fs::path folder = m_temp / ("restore" + std::to_string(n++));
        fs::create_directories(folder);
        // Both names are the prefix plus six letters or digits; the others differ from that in
        // length, in a dot, in a missing prefix dot, or in being empty after the prefix, and must
        // be left as the user's files.
        const std::string stale = ".tkw-restore-abc123";
        const std::string inUse = ".tkw-restore-Xy9z0Q";
        WriteFileBytes(folder / stale, "left by a killed restore");
        WriteFileBytes(folder / inUse, "being written by a running restore");
        const int held = ::open((folder / inUse).c_str(), O_RDWR | O_CLOEXEC);
        // An exclusive non-blocking flock marks this temporary as in use; the test expects the
        // restore to leave it untouched.
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        // Names that are not a temporary of ours, and entries that are not files.
        const std::vector<std::string> others = {".tkw-restore-abc1234", ".tkw-restore-ab",
                                                 ".tkw-restore-", "tkw-restore-abc123",
                                                 ".tkw-restore-a.c123"};
        for (const std::string& other : others) {
            WriteFileBytes(folder / other, "a file of the user");
        }
        // A directory and a symlink with names of the right shape must stay: only regular files
        // are cleared.
        fs::create_directory(folder / ".tkw-restore-dir123");
        fs::create_symlink(folder / stale, folder / ".tkw-restore-lnk123");

        Error error;
        EXPECT_TRUE(c.restore(folder, error)) << error.text;
        EXPECT_EQ(ReadFileBytes(folder / "file"), "new bytes");
        // symlink_status checks the entry itself, so the test holds only if the stale file is
        // really gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / stale)));
        EXPECT_EQ(ReadFileBytes(folder / inUse), "being written by a running restore");
        for (const std::string& other : others) {
            EXPECT_EQ(ReadFileBytes(folder / other), "a file of the user") << other;
        }
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder / ".tkw-restore-dir123")));
        // The link points at the stale file, which the restore removed, so it now dangles;
        // is_symlink still sees it because it does not follow it.
        EXPECT_TRUE(fs::is_symlink(folder / ".tkw-restore-lnk123"));
        ::close(held);
    }
}

// Counts the files the process holds open that have no name and hold `size` bytes.
int UnnamedFilesHeldBy(pid_t pid, std::uint64_t size) {
    // Each /proc entry is a link to an open file; stat follows it to the file, and st_nlink == 0
    // means the file has no name; the size filter leaves out the process's other open files.
    int count = 0;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : fs::directory_iterator(fds)) {
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_nlink == 0 && static_cast<std::uint64_t>(info.st_size) == size) {
            ++count;
        }
    }
    return count;
}

TEST_F(ExtractionTemporary, AKilledRestoreLeavesNoTemporaryOrOneTheNextRestoreClearsAway) {
    constexpr std::size_t kWritten = 1 << 20;
    const struct {
        Staging staging;
        std::size_t namedWhileWriting;  // named temporaries in the folder before the kill
    } cases[] = {{Staging::Named, 1}, {Staging::Unnamed, 0}};  // skipped last where unsupported
    for (const auto& c : cases) {
        const bool named = c.staging == Staging::Named;
        SCOPED_TRACE(named ? "named" : "unnamed");
        const fs::path folder = m_temp / (named ? "named" : "unnamed");
        fs::create_directories(folder);
        if (!named && !FolderHasUnnamedFiles(folder)) {
            GTEST_SKIP() << "the file system of " << folder << " has no files without names";
        }
        // ready carries one byte from the child once it has written; hold only keeps the child
        // blocked, since nothing is ever written to it.
        int ready[2];
        int hold[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
        // The child writes 1 MiB of a file that declares 4 MiB, so the file is never complete when
        // the kill comes.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Writes part of a large file, says so, and waits for the kill.
            const DataSource stalling = [&](const archive::RecordReader::Sink& sink,
                                            Error&) -> bool {
                char byte = 1;
                // Exit code 2 if the sink or the signal fails; 3 and 4 mark a child that got past
                // the wait or out of Write, and the parent's check that the child died by SIGKILL
                // rejects all three.
                if (!sink(std::string(kWritten, 'x')) || ::write(ready[1], &byte, 1) != 1) {
                    ::_exit(2);
                }
                [[maybe_unused]] const ssize_t ended = ::read(hold[0], &byte, 1);
                ::_exit(3);
            };
            Error error;
            Write(folder, "big", stalling, 4 * kWritten, c.staging, error);
            ::_exit(4);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        char byte = 0;
        const bool writing = ::read(ready[0], &byte, 1) == 1;
        if (writing) {
            // While writing, named staging shows one temporary in the folder and holds no unnamed
            // file; unnamed staging shows none and holds one unnamed file of exactly the 1 MiB
            // written.
            EXPECT_EQ(TemporariesIn(folder).size(), c.namedWhileWriting);
            EXPECT_EQ(UnnamedFilesHeldBy(child, kWritten), named ? 0 : 1);
            // Another restore into the folder meanwhile leaves the running one's file alone.
            Error error;
            // This restore into the same folder must skip the running restore's temporary, so the
            // count is the same after it.
            EXPECT_TRUE(Write(folder, "meanwhile", BytesSource("x"), 1, Staging::Named, error))
                << error.text;
            EXPECT_EQ(TemporariesIn(folder).size(), c.namedWhileWriting);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);
        ::close(hold[1]);
        ASSERT_TRUE(writing) << "the child stopped before it wrote";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // A killed named restore leaves its temporary behind; an unnamed one vanished with the
        // process, and neither left the target.
        EXPECT_EQ(TemporariesIn(folder).size(), c.namedWhileWriting);
        EXPECT_FALSE(fs::exists(folder / "big"));
        // What a killed restore left, the next restore into the folder clears away.
        Error error;
        // The next named restore into the folder removes the leftover, since its owner no longer
        // holds it.
        ASSERT_TRUE(Write(folder, "next", BytesSource("next"), 4, Staging::Named, error))
            << error.text;
        EXPECT_EQ(TemporariesIn(folder), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace tkw
