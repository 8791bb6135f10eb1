/*
 * Checks the profile store against an independent list of every known key, with its kind and
 * default, then exercises the GetProfile and WriteProfile functions. Each test makes its own
 * TestProfile. Several tests read the INI file directly, or open a second CQtProfileStore or
 * QSettings on it, to see what another process would see. The cases are byte-exact round trips of
 * paths that are not UTF-8, the trailing blank in one section name, the rejection of int values
 * outside 32 bits, and a write on one thread being seen by a read on another.
 */
#include "shell/profile/ProfileStore.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/profile/ProfileKeys.h"
#include "tests/support/TestProfile.h"

namespace tkw {
namespace {

using namespace std::string_view_literals;

// The settings the program knows, written out independently of the program's own table.
struct ExpectedDefault {
    std::string_view section, key;
    profile::KeyKind kind;
    // Checked only for Int keys; String keys must read as empty and the Binary key as absent,
    // whatever this field holds.
    std::int32_t intDefault;
};
// Short aliases keep each table row on one line.
constexpr profile::KeyKind I = profile::KeyKind::Int;
constexpr profile::KeyKind S = profile::KeyKind::String;
// The four content-search sections end with a blank, as the program's own table must. The row
// count must equal kAllProfileKeys, so that no key goes untested.
constexpr ExpectedDefault kExpected[] = {
    {"BackupOptionsOrProceed", "DontShowAgain", I, 0},
    {"BackupOptions_A", "BackupFilename", S, 0},
    {"BackupOptions_A", "BrowseForFolderPath", S, 0},
    {"BackupOptions_A", "DeleteOriginalFilesAfterBackup", I, 0},
    {"BackupOptions_A", "BackupStorageType", I, 0},
    {"BackupOptions_B_A", "IncludeOrExclude", I, 1},
    {"BackupOptions_B_A", "DateCheckButton", I, 0},
    {"BackupOptions_B_A", "DateBeforeBetweenAfter", I, 0},
    {"BackupOptions_B_A", "DateInteger0", I, 0},
    {"BackupOptions_B_A", "DateInteger1", I, 0},
    {"BackupOptions_B_A", "TimeCheckButton", I, 0},
    {"BackupOptions_B_A", "TimeBeforeBetweenAfter", I, 0},
    {"BackupOptions_B_A", "TimeInteger0", I, 0},
    {"BackupOptions_B_A", "TimeInteger1", I, 0},
    {"BackupOptions_B_B", "IncludeOrExcludeFileType", I, 1},
    {"BackupOptions_B_B", "IncludeOrExcludeFileSize", I, 1},
    {"BackupOptions_B_B", "AtLeastAtMostBetween", I, 0},
    {"BackupOptions_B_B", "Size0", S, 0},
    {"BackupOptions_B_B", "Size1", S, 0},
    {"BackupOptions_B_B", "SizeUnit", I, 2},
    {"BackupOptions_B_C ", "IncludeOrExcludeFileNames", I, 1},
    {"BackupOptions_B_C ", "AllStringToFindInFileName", S, 0},
    {"BackupOptions_B_C ", "CaseSensitiveFilenames", I, 0},
    {"BackupOptions_B_C ", "IncludeOrExcludeContent", I, 1},
    {"BackupOptions_B_C ", "AllStringToFindInContent", S, 0},
    {"BackupOptions_B_C ", "CaseSensitiveContent", I, 0},
    {"FileTypes", "extensions", profile::KeyKind::Binary, 0},
    {"Preferences", "CreateLogFile", I, 1},
    {"RestoreOptions", "RestorePathOfFiles", I, 0},
    {"RestoreOptions", "RestorePath", S, 0},
    {"RestoreOptions", "ActionToTakeWhenFileAlreadyExists", I, 2},
    {"RestoreOptionsOrProceed", "DontShowAgain", I, 0},
    {"Workspace", "OutlookAnimation", I, 1},
    {"Workspace", "ApplicationLook", I, 216},
};

TEST(ProfileStore, EveryKeyReadsAsItsDefaultOnAFreshStore) {
    test::TestProfile profile;
    ASSERT_EQ(std::size(kExpected), profile::kAllProfileKeys.size());
    for (const ExpectedDefault& expected : kExpected) {
        // Each key is looked up by section and name, so a renamed key or a changed kind in the
        // program's table fails here.
        const profile::ProfileKey* key = profile::FindProfileKey(expected.section, expected.key);
        ASSERT_NE(key, nullptr) << expected.section << "/" << expected.key;
        EXPECT_EQ(key->kind, expected.kind) << expected.key;
        switch (expected.kind) {
            case I:
                EXPECT_EQ(GetProfileInt(*key), expected.intDefault) << expected.key;
                break;
            case S:
                EXPECT_EQ(GetProfileString(*key), "") << expected.key;
                break;
            case profile::KeyKind::Binary:
                EXPECT_FALSE(GetProfileBinary(key->section, key->name).has_value());
                break;
        }
    }
    EXPECT_FALSE(QFile::exists(profile.FileName())) << "reading must not write anything";
}

TEST(ProfileStore, ValuesRoundTripByKind) {
    test::TestProfile profile;
    // A negative int, a string with UTF-8, a comma and quotes, and binary data containing zero and
    // 0xFF bytes must each come back unchanged. A missing key must return the caller's fallback.
    WriteProfileInt(profile::kSizeUnit, -7);
    WriteProfileString(profile::kRestorePath, "/home/a/Restored \xC3\xA9t\xC3\xA9, \"x\"");
    const std::vector<std::uint8_t> bytes = {0, 1, 0xFF, 0};
    WriteProfileBinary("FileTypes", "extensions", bytes);

    EXPECT_EQ(GetProfileInt(profile::kSizeUnit), -7);
    EXPECT_EQ(GetProfileString(profile::kRestorePath), "/home/a/Restored \xC3\xA9t\xC3\xA9, \"x\"");
    EXPECT_EQ(GetProfileBinary("FileTypes", "extensions"), bytes);
    EXPECT_EQ(GetProfileString("NoSuchSection", "NoKey", "fallback"), "fallback");
}

TEST(ProfileStore, PathsKeepTheirBytesWhenTheyAreNotUtf8) {
    test::TestProfile profile;
    // Most of these paths are not valid UTF-8: lone high bytes, a sequence cut short, an encoded
    // surrogate. Each must come back byte for byte, both through the shared store and through a
    // fresh store reading the file.
    for (const std::string path : {"/srv/caf\xE9", "/srv/\xFF\xFE, x", "/srv/r\xC3\xA9sum\xC3\xA9",
                                   "/srv/a\xC3", "/srv/bad\xED\xA0\x80surrogate"}) {
        WriteProfileString(profile::kBrowseForFolderPath, path);
        EXPECT_EQ(GetProfileString(profile::kBrowseForFolderPath), path);
        // Another process reads the file: a second store on it sees the same bytes.
        CQtProfileStore other;
        EXPECT_EQ(other.ReadString(profile::kBrowseForFolderPath.section,
                                   profile::kBrowseForFolderPath.name),
                  path);
    }
    // Text that is UTF-8 stays readable in the file.
    WriteProfileString(profile::kRestorePath, "/srv/r\xC3\xA9sum\xC3\xA9");
    // Valid UTF-8 is stored as readable text, so the key's line starts with the plain path rather
    // than an encoded form.
    EXPECT_NE(test::ReadFileBytes(profile.FileName().toStdString()).find("RestorePath=/srv/r"),
              std::string::npos);
}

TEST(ProfileStore, EveryWriteIsInTheFileAtOnce) {
    test::TestProfile profile;
    // The test makes no sync call, so both values must already be on disk when the file is read
    // next.
    WriteProfileInt(profile::kCreateLogFile, 0);
    WriteProfileString(profile::kAllStringToFindInContent, "secret words");
    // What another process would read: the file itself, with the blank of the section escaped.
    const std::string file = test::ReadFileBytes(profile.FileName().toStdString());
    EXPECT_NE(file.find("[Preferences]\nCreateLogFile=0"), std::string::npos) << file;
    EXPECT_NE(file.find("[BackupOptions_B_C%20]\nAllStringToFindInContent=secret words"),
              std::string::npos)
        << file;
}

TEST(ProfileStore, TheKeywordSectionKeepsItsTrailingBlank) {
    test::TestProfile profile;
    WriteProfileString("BackupOptions_B_C", "AllStringToFindInFileName", "without blank");
    EXPECT_EQ(GetProfileString(profile::kAllStringToFindInFileName), "")
        << "a section named without the blank is a different section";

    WriteProfileString(profile::kAllStringToFindInFileName, "tmp cache");
    EXPECT_EQ(GetProfileString(profile::kAllStringToFindInFileName), "tmp cache");
    EXPECT_EQ(GetProfileString("BackupOptions_B_C", "AllStringToFindInFileName"), "without blank");
    // 18 characters: the 17 of BackupOptions_B_C plus the trailing blank.
    EXPECT_EQ(profile::kSectionBackupOptionsBC.size(), 18u);
}

TEST(ProfileStore, AnIntKeyHoldingNoThirtyTwoBitValueReadsAsTheDefault) {
    test::TestProfile profile;
    const struct {
        QVariant stored;
        std::int32_t expected;
    } cases[] = {
        {QStringLiteral("7"), 7},
        {QStringLiteral("-2147483648"), -2147483647 - 1},
        {QStringLiteral("2147483647"), 2147483647},
        {QStringLiteral("2147483648"), 216},
        {QStringLiteral("-2147483649"), 216},
        {QStringLiteral("99999999999"), 216},
        {QStringLiteral("abc"), 216},
        {QStringLiteral("12abc"), 216},
        {QStringLiteral(""), 216},
        {QVariant(qlonglong(1) << 40), 216},
        {QVariant(qulonglong(1) << 63), 216},
        {QVariant(QByteArray("\x01\x02\x03\x04\x05", 5)), 216},
        {QVariant(qlonglong(-5)), -5},
    };
    for (const auto& c : cases) {
        // The values go straight through a new QSettings, synced, bypassing the store. Anything
        // that is not a whole number within int32 range reads as ApplicationLook's default of 216:
        // out-of-range numbers, text with trailing letters, an empty string, large 64-bit variants
        // or a byte array.
        QSettings settings(profile.FileName(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Workspace/ApplicationLook"), c.stored);
        settings.sync();
        EXPECT_EQ(GetProfileInt(profile::kApplicationLook), c.expected)
            << c.stored.toString().toStdString();
    }
}

TEST(ProfileStore, AWriteOnOneThreadIsSeenByTheNextReadOnAnother) {
    test::TestProfile profile;
    // Both threads hold their own long-lived settings objects before either writes.
    EXPECT_EQ(GetProfileString(profile::kBackupFilename), "");
    std::int32_t first = -1, second = -1;
    std::mutex mutex;
    std::condition_variable changed;
    bool written = false, readFirst = false;
    // The worker reads once, signals, then waits until the write is done; the main thread waits
    // for that first read before writing, so the write falls strictly between the worker's two
    // reads.
    std::thread worker([&] {
        first = GetProfileInt(profile::kCreateLogFile);
        {
            std::unique_lock lock(mutex);
            readFirst = true;
            changed.notify_all();
            changed.wait(lock, [&] { return written; });
        }
        second = GetProfileInt(profile::kCreateLogFile);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return readFirst; });
    }
    WriteProfileInt(profile::kCreateLogFile, 0);
    {
        std::lock_guard lock(mutex);
        written = true;
    }
    changed.notify_all();
    worker.join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // The reverse direction: a write on a short-lived thread must be seen by the main thread's
    // next read.
    std::thread writer([] { WriteProfileString(profile::kBackupFilename, "FromWorker"); });
    writer.join();
    EXPECT_EQ(GetProfileString(profile::kBackupFilename), "FromWorker");
}

}  // namespace
}  // namespace tkw
