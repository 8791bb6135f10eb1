// "Delete original files after backup" deletes what was read and stored, reached from the ticked
// folder without links, and nothing else: a swap or a new version that comes between the read and
// the deletion is kept, said in a line and counted as work not done.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "engine/StatusTexts.h"
#include "shell/profile/ProfileKeys.h"
#include "shell/profile/ProfileStore.h"
#include "tests/support/EngineFixture.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using test::HasLine;
using test::ReadFileBytes;
using test::WriteFileBytes;

class OriginalsAfterBackup : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        WriteProfileInt(profile::kDeleteOriginalFilesAfterBackup, 1);
    }

    // Runs `race` once the file's copy is in the backup (its tree node comes right after), before
    // its original is deleted.
    void BetweenStoreAndDelete(const fs::path& file, std::function<void()> race) {
        m_host.onItemAdded = [file, race](const std::string& name) {
            if (name == file.native()) {
                race();
            }
        };
    }

    std::string KeptLine(const fs::path& file, const std::string& reason) const {
        return " Cannot delete file-- " + file.native() + " ! " + reason;
    }

    const fs::path m_outside = m_temp / "outside";
};

TEST_F(OriginalsAfterBackup, AFolderSwappedForALinkLeadsTheDeletionNowhere) {
    struct Case {
        fs::path swapped;      // below the ticked folder `tree`, or `tree` itself
        fs::path outsideTwin;  // what the original's path leads to once the swap is made
    };
    for (const std::string name : {"below", "ticked"}) {
        SCOPED_TRACE(name);
        const fs::path tree = m_source / name / "tree";
        const fs::path file = MakeFile(name + "/tree/sub/file", "precious");
        const fs::path outside = m_outside / name;
        const Case c = name == "below" ? Case{tree / "sub", outside / "file"}
                                       : Case{tree, outside / "sub" / "file"};
        fs::create_directories(c.outsideTwin.parent_path());
        WriteFileBytes(c.outsideTwin, "someone else's");
        BetweenStoreAndDelete(file, [&] {
            fs::rename(c.swapped, c.swapped.native() + "-moved");
            fs::create_directory_symlink(outside, c.swapped);
        });

        ASSERT_EQ(Run({tree}), 0);
        EXPECT_EQ(ReadFileBytes(c.outsideTwin), "someone else's");
        const fs::path moved = c.swapped.native() + "-moved";
        EXPECT_EQ(ReadFileBytes(moved / file.lexically_relative(c.swapped)), "precious")
            << "the original itself is kept too";
        EXPECT_TRUE(
            HasLine(LogLines(), KeptLine(file,
                                         "A folder on its way was replaced by a symbolic link; "
                                         "nothing is deleted through it.")));
        EXPECT_EQ(m_counters.added, 1u);
        EXPECT_EQ(m_counters.deleted, 0u);
        EXPECT_EQ(m_counters.notDeleted, 1u);
        EXPECT_TRUE(m_counters.LeftWorkUndone()) << "the tool exits 4";
        EXPECT_EQ(BackupStatusText(m_counters),
                  "1 items were added to the backup\n0 deleted\n1 not deleted\n0 skipped ");
    }
}

// A small file is read ahead on a worker, a large one at its turn: both keep the file as it was
// opened, and an editor's save (a new file renamed over the old name) or a write in place after
// the read keeps the original.
TEST_F(OriginalsAfterBackup, AFileSavedAnewOrWrittenToAfterItWasReadIsKept) {
    const std::string renamedOver = "The file was replaced or moved after it was read; it is kept.";
    const std::string writtenTo = "The file was changed while or after it was read; it is kept.";
    for (const std::uint64_t size : {std::uint64_t{100}, std::uint64_t{5} << 20}) {
        for (const bool rename : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (rename ? " renamed over" : " written to"));
            const fs::path file = MakeFile("edited", std::string(size, 'o'));
            std::string now;
            BetweenStoreAndDelete(file, [&] {
                if (rename) {
                    WriteFileBytes(file.native() + ".tmp", "new version");
                    fs::rename(file.native() + ".tmp", file);
                    now = "new version";
                } else {
                    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
                    ASSERT_EQ(::write(fd, "+", 1), 1);
                    ::close(fd);
                    now = std::string(size, 'o') + "+";
                }
            });

            ASSERT_EQ(Run({file}), 0);
            EXPECT_EQ(ReadFileBytes(file), now);
            EXPECT_TRUE(HasLine(LogLines(), KeptLine(file, rename ? renamedOver : writtenTo)));
            EXPECT_EQ(m_counters.added, 1u);
            EXPECT_EQ(m_counters.changed, 0u) << "the read itself saw no change";
            EXPECT_EQ(m_counters.deleted, 0u);
            EXPECT_EQ(m_counters.notDeleted, 1u);
            EXPECT_EQ(m_engine.LoadedArchive()->GetItemFileSize(0), size) << "the copy is as read";
        }
    }
}

TEST_F(OriginalsAfterBackup, FilesOfATickedFolderAreDeletedThroughItsFolders) {
    const fs::path deep = MakeFile("tree/a/b/deep", "one");
    const fs::path top = MakeFile("tree/top", "two");
    ASSERT_EQ(Run({m_source / "tree"}), 0);
    for (const fs::path& file : {deep, top}) {
        EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_TRUE(HasLine(LogLines(), " Deleted file-- " + file.native() + " ."));
    }
    EXPECT_TRUE(fs::is_directory(m_source / "tree" / "a" / "b")) << "folders stay";
    EXPECT_EQ(m_counters.deleted, 2u);
    EXPECT_EQ(m_counters.notDeleted, 0u);
    EXPECT_FALSE(m_counters.LeftWorkUndone());
}

// A ticked file goes through the folder that holds it, as the user named it: through a link to
// that folder too, since the user chose that way.
TEST_F(OriginalsAfterBackup, ATickedFileIsDeletedThroughTheFolderThatHoldsIt) {
    const fs::path plain = MakeFile("plain/file", "one");
    const fs::path real = MakeFile("real/file", "two");
    fs::create_directory_symlink(m_source / "real", m_source / "named");
    const fs::path named = m_source / "named" / "file";
    ASSERT_EQ(Run({plain, named}), 0);
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_FALSE(fs::exists(real));
    EXPECT_TRUE(HasLine(LogLines(), " Deleted file-- " + plain.native() + " ."));
    EXPECT_TRUE(HasLine(LogLines(), " Deleted file-- " + named.native() + " ."));
    EXPECT_EQ(m_counters.deleted, 2u);
    EXPECT_FALSE(m_counters.LeftWorkUndone());
}

}  // namespace
}  // namespace tkw
