// Restores onto a file system that has no owners and refuses some names (exFAT, through FUSE as a
// USB stick is on many systems): the files are restored, what the file system cannot hold is said
// once, and a name it refuses fails with the reason.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/profile/ProfileKeys.h"
#include "shell/profile/ProfileStore.h"
#include "tests/support/EngineFixture.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using test::Q;

// The first line a shell command prints, or nothing when it fails.
std::optional<std::string> FirstLineOf(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    char buffer[256] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    if (::pclose(pipe) != 0 || !read) {
        return std::nullopt;
    }
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// A small exFAT volume in an image file, mounted through FUSE on a loop device for the test's life.
class ExFatVolume {
public:
    explicit ExFatVolume(const fs::path& folder)
        : m_image(folder / "exfat.img"), m_mount(folder / "exfat") {
        fs::create_directories(m_mount);
        if (std::system(("truncate -s 32M " + m_image.native() + " && mkfs.exfat " +
                         m_image.native() + " > /dev/null 2>&1")
                            .c_str()) != 0) {
            return;
        }
        const auto device = FirstLineOf("losetup -f --show " + m_image.native() + " 2>/dev/null");
        if (!device) {
            return;
        }
        m_device = *device;
        m_mounted = std::system(("mount.exfat-fuse " + m_device + " " + m_mount.native() +
                                 " > /dev/null 2>&1")
                                    .c_str()) == 0;
    }
    ~ExFatVolume() {
        if (m_mounted) {
            std::system(
                ("umount " + m_mount.native() + " || umount -l " + m_mount.native()).c_str());
        }
        if (!m_device.empty()) {
            std::system(("losetup -d " + m_device).c_str());
        }
    }
    ExFatVolume(const ExFatVolume&) = delete;
    ExFatVolume& operator=(const ExFatVolume&) = delete;

    bool Mounted() const { return m_mounted; }
    const fs::path& Root() const { return m_mount; }

private:
    fs::path m_image;
    fs::path m_mount;
    std::string m_device;
    bool m_mounted = false;
};

class RestoreOddFileSystem : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        WriteProfileInt(profile::kRestorePromptDontShowAgain, 1);
    }
};

TEST_F(RestoreOddFileSystem, AnExFatTargetGetsTheFilesOneWarningAndAReasonForARefusedName) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting needs root";
    }
    std::vector<fs::path> files;
    for (const char* name : {"docs/a.txt", "docs/b.txt", "docs/what?.txt"}) {
        files.push_back(MakeFile(name, name));
        ASSERT_EQ(::chown(files.back().c_str(), 4242, 4242), 0);
    }
    ASSERT_EQ(Run(files), 0);
    ExFatVolume volume(m_temp.path());
    if (!volume.Mounted()) {
        GTEST_SKIP() << "no exFAT through FUSE here (exfat-fuse, exfatprogs, a loop device)";
    }
    m_engine.SetFreeSpaceQuery([](const fs::path&) { return std::uint64_t{1} << 40; });
    WriteProfileInt(profile::kRestorePathOfFiles, 1);
    WriteProfileString(profile::kRestorePath, volume.Root().native());
    m_log.clear();
    RestoreCounters counters;
    EXPECT_EQ(m_engine.RestoreItems({0, 1, 2}, counters), 0);
    EXPECT_EQ(counters.succeeded, 2);
    EXPECT_EQ(counters.failed, 1);
    const Lines lines = LogLines();
    const auto target = [&](int i) { return volume.Root() / files[i].relative_path(); };
    EXPECT_EQ(test::ReadFileBytes(target(0)), "docs/a.txt");
    EXPECT_EQ(test::ReadFileBytes(target(1)), "docs/b.txt");
    ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(test::HasLine(lines, " Succeeded--File " + Q(target(0))));
    EXPECT_TRUE(test::HasLine(lines, " Succeeded--File " + Q(target(1))));
    // Said once for the run, not once per file.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         " Warning--The file system of \"" + target(0).parent_path().native() +
                             "\" cannot hold owners (Operation not permitted); files restored "
                             "there are kept without them!"),
              1);
    const std::string refused =
        " Failed--File " + Q(target(2)) + ": cannot put " + target(2).native() + " in place: ";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(refused); }),
              1);
    m_engine.UnloadBackupFile();  // nothing of the volume stays open when it is unmounted
}

}  // namespace
}  // namespace tkw
