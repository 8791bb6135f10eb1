// The backup options dialog and its pages, driven as a person would, checked in the store.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <limits>

#include "components/utils/ReportError.h"
#include "dialogs/BackupOptionsDialog.h"
#include "dialogs/BackupOptionsGeneralPage.h"
#include "dialogs/FileTypesDialog.h"
#include "dialogs/Prompts.h"
#include "shell/profile/FileTypeList.h"
#include "shell/profile/ProfileKeys.h"
#include "shell/profile/Stamp.h"
#include "tests/support/DialogDriving.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestProfile.h"

using namespace Qt::Literals::StringLiterals;

namespace tkw {
namespace {

// Short names for the lookups the tests repeat; each finds a child of the dialog by its object
// name.
QComboBox* List(QWidget& dialog, const char* name) {
    return Child<QComboBox>(dialog, name);
}

// A picker's object name is the row, then Picker, then its index, so Date with 1 looks for
// DatePicker1, the second value that only a Between condition shows.
QDateTimeEdit* Picker(QWidget& dialog, const QString& row, int index) {
    return dialog.findChild<QDateTimeEdit*>(row + QStringLiteral("Picker") +
                                            QString::number(index));
}

QLineEdit* Field(QWidget& dialog, const char* name) {
    return Child<QLineEdit>(dialog, name);
}

// Shows the page of the filters tab that holds `widget`, as a person clicks the two tabs.
void ShowPageOf(CBackupOptions& dialog, QWidget* widget) {
    // Index 1 of the outer tabs is Backup Filters, as the first test checks. A widget on a tab
    // that is not current reports isVisible as false, so tests that compare visibility must show
    // its page first.
    Child<QTabWidget>(dialog, "OptionTabs")->setCurrentIndex(1);
    auto* filters = Child<QTabWidget>(dialog, "FilterTabs");
    // Every filter page is checked; a widget on none of them leaves the inner tab as it was.
    for (int i = 0; i < filters->count(); ++i) {
        if (filters->widget(i)->isAncestorOf(widget)) {
            filters->setCurrentIndex(i);
        }
    }
}

// The local date and time a stamp stands for, as a picker shows it.
QDateTime FromStamp(std::int32_t stamp) {
    // The result is in local time with whole seconds, so it equals a picker set from the same
    // stamp whatever the machine's time zone.
    const LocalDateTime local = *LocalFromStamp(stamp);
    return QDateTime(QDate(local.year, local.month, local.day),
                     QTime(local.hour, local.minute, local.second));
}

}  // namespace

// Each slot makes its own TestProfile before building the dialog, so the dialog loads from and
// saves to a store holding only what that slot wrote; StoredInt and StoredText then read back what
// leaving the dialog wrote.
class BackupOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void aFreshProfileShowsTheDefaults() {
        test::TestProfile profile;
        // Taken before the dialog is built, so the pickers' default moment can be compared against
        // it within two seconds.
        const QDateTime opened = QDateTime::currentDateTime();
        CBackupOptions dialog(nullptr);
        dialog.show();

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Backup Options"));
        auto* tabs = Child<QTabWidget>(dialog, "OptionTabs");
        QCOMPARE(tabs->tabText(0), QStringLiteral("General Settings"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Backup Filters"));
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(!Child<QCheckBox>(dialog, "DeleteOriginalFilesAfterBackup")->isChecked());
        QVERIFY(Field(dialog, "BrowseForFolderPath")->text().isEmpty());
        QVERIFY(Field(dialog, "BackupFilename")->text().isEmpty());

        for (const char* name :
             {"IncludeOrExclude", "IncludeOrExcludeFileType", "IncludeOrExcludeFileSize",
              "IncludeOrExcludeFileName", "IncludeOrExcludeContent"}) {
            // Index 0 of each list is Include only, yet Exclude is preselected; the OK test
            // confirms this by expecting 1 for the lists it leaves untouched.
            QCOMPARE(List(dialog, name)->currentText(), QStringLiteral("Exclude"));
            QCOMPARE(List(dialog, name)->itemText(0), QStringLiteral("Include only"));
        }
        // While the row's box is unticked, both its condition and its pickers are disabled, and
        // the second picker and its And label stay hidden until Between is chosen.
        for (const QString& row : {QStringLiteral("Date"), QStringLiteral("Time")}) {
            QVERIFY(!dialog.findChild<QCheckBox*>(row + u"CheckButton"_s)->isChecked());
            auto* condition = dialog.findChild<QComboBox*>(row + u"BeforeBetweenAfter"_s);
            QCOMPARE(condition->currentText(), QStringLiteral("Before"));
            QVERIFY(!condition->isEnabled());
            for (int i = 0; i < 2; ++i) {
                QVERIFY(!Picker(dialog, row, i)->isEnabled());
                // The moment the page opened, to the second.
                QVERIFY(qAbs(Picker(dialog, row, i)->dateTime().secsTo(opened)) <= 2);
            }
            QVERIFY(Picker(dialog, row, 1)->isHidden());
            QVERIFY(dialog.findChild<QLabel*>(row + u"And"_s)->isHidden());
        }
        QCOMPARE(List(dialog, "AtLeastAtMostBetween")->currentText(), QStringLiteral("At least"));
        QCOMPARE(List(dialog, "SizeUnit")->currentText(), QStringLiteral("MBytes"));
        // Size1 is hidden while the condition is At least, the fresh default.
        QVERIFY(Field(dialog, "Size1")->isHidden());
        for (const char* name : {"Size0", "Size1", "FileTypes", "AllStringToFindInFileName",
                                 "AllStringToFindInContent"}) {
            QVERIFY2(Field(dialog, name)->text().isEmpty(), name);
        }
        // FileTypes only shows the list that the Modify dialog keeps, so it cannot be typed into.
        QVERIFY(Field(dialog, "FileTypes")->isReadOnly());
        QVERIFY(!Child<QCheckBox>(dialog, "CaseSensitiveFileName")->isChecked());
        QVERIFY(!Child<QCheckBox>(dialog, "CaseSensitiveContent")->isChecked());
    }

    void betweenShowsAndHidesTheSecondValue_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("acts");  // "tick", "untick" or a condition to select
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("enabled");
        // Each act sequence starts from a fresh dialog, so the rows build on one another: Between
        // alone shows and enables the second picker, After hides it again, unticking keeps it
        // shown but disabled, and ticking again brings both back.
        for (const QString& row : {QStringLiteral("Date"), QStringLiteral("Time")}) {
            const QByteArray name = row.toUtf8();
            QTest::newRow(QByteArray(name + ": Between").constData())
                << row << QStringList{u"tick"_s, u"Between"_s} << true << true;
            QTest::newRow(QByteArray(name + ": Between, then After").constData())
                << row << QStringList{u"tick"_s, u"Between"_s, u"After"_s} << false << false;
            QTest::newRow(QByteArray(name + ": unticked while Between").constData())
                << row << QStringList{u"tick"_s, u"Between"_s, u"untick"_s} << true << false;
            QTest::newRow(QByteArray(name + ": ticked again").constData())
                << row << QStringList{u"tick"_s, u"Between"_s, u"untick"_s, u"tick"_s} << true
                << true;
        }
    }

    void betweenShowsAndHidesTheSecondValue() {
        QFETCH(QString, row);
        QFETCH(QStringList, acts);
        QFETCH(bool, shown);
        QFETCH(bool, enabled);
        test::TestProfile profile;
        CBackupOptions dialog(nullptr);
        dialog.show();
        auto* check = dialog.findChild<QCheckBox*>(row + u"CheckButton"_s);
        ShowPageOf(dialog, check);
        auto* condition = dialog.findChild<QComboBox*>(row + u"BeforeBetweenAfter"_s);
        for (const QString& act : acts) {
            if (act == u"tick"_s || act == u"untick"_s) {
                // Checks that the box is in the state the act expects before clicking, so a row
                // that lists tick twice in a row fails instead of quietly unticking.
                QCOMPARE(check->isChecked(), act == u"untick"_s);
                Click(check);
            } else {
                condition->setCurrentIndex(condition->findText(act));
            }
        }
        // The second picker and the And label follow the condition, while the enabled state of
        // both pickers follows the box.
        QCOMPARE(Picker(dialog, row, 1)->isVisible(), shown);
        QCOMPARE(dialog.findChild<QLabel*>(row + u"And"_s)->isVisible(), shown);
        QCOMPARE(Picker(dialog, row, 1)->isEnabled(), enabled);
        QCOMPARE(Picker(dialog, row, 0)->isEnabled(), check->isChecked());
    }

    void storedStampsAreShownAndStoredAgainUnchanged_data() {
        QTest::addColumn<int>("stamp");
        QTest::newRow("a spring afternoon") << 1709649000;  // 2024-03-05 14:30 UTC
        // Three days before the epoch, a negative stamp.
        QTest::newRow("before 1970") << -86400 * 3;
        QTest::newRow("the last second a stamp holds") << std::numeric_limits<std::int32_t>::max();
        QTest::newRow("the first second of 1970") << 1;
    }

    void storedStampsAreShownAndStoredAgainUnchanged() {
        QFETCH(int, stamp);
        test::TestProfile profile;
        // A different value for the fourth key, so a picker that reads the wrong key shows up as a
        // mismatch.
        const std::int32_t time1 = 1000000000;
        for (const profile::ProfileKey* key :
             {&profile::kDateInteger0, &profile::kDateInteger1, &profile::kTimeInteger0}) {
            WriteProfileInt(*key, stamp);
        }
        WriteProfileInt(profile::kTimeInteger1, time1);
        CBackupOptions dialog(nullptr);
        // The dialog is never shown here; the pickers already hold the stored values once it is
        // constructed.
        QCOMPARE(Picker(dialog, u"Date"_s, 0)->dateTime(), FromStamp(stamp));
        QCOMPARE(Picker(dialog, u"Date"_s, 1)->dateTime(), FromStamp(stamp));
        QCOMPARE(Picker(dialog, u"Time"_s, 0)->dateTime(), FromStamp(stamp));
        QCOMPARE(Picker(dialog, u"Time"_s, 1)->dateTime(), FromStamp(time1));
        LeaveBy(dialog, Leave::Ok);
        // Hidden second pickers of unticked rows are stored too.
        QCOMPARE(StoredInt(profile, profile::kDateInteger0), stamp);
        QCOMPARE(StoredInt(profile, profile::kDateInteger1), stamp);
        QCOMPARE(StoredInt(profile, profile::kTimeInteger0), stamp);
        QCOMPARE(StoredInt(profile, profile::kTimeInteger1), time1);
    }

    void unsetStampsAreStoredAsTheMomentTheDialogOpened() {
        test::TestProfile profile;
        // No key is written, so on OK every stamp is the second the pickers were filled; two
        // seconds of slack allow for a slow run that crosses a second boundary.
        const qint64 opened = QDateTime::currentSecsSinceEpoch();
        CBackupOptions dialog(nullptr);
        LeaveBy(dialog, Leave::Ok);
        for (const profile::ProfileKey* key : {&profile::kDateInteger0, &profile::kDateInteger1,
                                               &profile::kTimeInteger0, &profile::kTimeInteger1}) {
            const std::optional<int> stored = StoredInt(profile, *key);
            QVERIFY(stored);
            QVERIFY(qAbs(*stored - opened) <= 2);
        }
    }

    void aValueTheStampCannotHoldIsStoredAsNotSetAndSaidSo() {
        test::TestProfile profile;
        const std::int32_t last = std::numeric_limits<std::int32_t>::max();
        // Only the two keys whose pickers are moved below hold the last stamp, so exactly two
        // messages are expected.
        WriteProfileInt(profile::kTimeInteger0, last);
        WriteProfileInt(profile::kDateInteger1, last);
        std::vector<std::string> said;
        // The previous reporter is kept and put back afterwards, so messages from later slots go
        // where they went before.
        const ErrorReporter previous =
            SetErrorReporter([&](const std::string& message, int) { said.push_back(message); });
        CBackupOptions dialog(nullptr);
        dialog.show();
        // Later on the last day a stamp reaches, which would wrap around to 1901.
        Picker(dialog, u"Time"_s, 0)->setTime(QTime(23, 59, 59));
        Picker(dialog, u"Date"_s, 1)->setTime(QTime(23, 59, 59));
        LeaveBy(dialog, Leave::Ok);
        SetErrorReporter(previous);
        // The date message comes before the time message, so on OK the Date row's picker is
        // checked before the Time row's, even though the Time picker was changed first.
        QCOMPARE(said, (std::vector<std::string>{"date not set!", "time not set!"}));
        // Zero is stored, marking the stamp as not set.
        QCOMPARE(StoredInt(profile, profile::kTimeInteger0), 0);
        QCOMPARE(StoredInt(profile, profile::kDateInteger1), 0);
    }

    void aUnitChangeConvertsTheSizesAndIsStoredAtOnce_data() {
        QTest::addColumn<int>("storedUnit");  // -1: absent, the page shows MBytes
        QTest::addColumn<QString>("size0");
        QTest::addColumn<QString>("size1");
        QTest::addColumn<QString>("newUnit");
        QTest::addColumn<QString>("shown0");
        QTest::addColumn<QString>("shown1");
        QTest::addColumn<int>("storedAfter");
        // Units are stored as indexes 0 Bytes, 1 KBytes, 2 MBytes and 3 GBytes, and each step is a
        // factor of 1024: 5 MBytes become 5 × 1024 = 5120 KBytes.
        QTest::newRow("MBytes to KBytes on a fresh profile") << -1 << "5"
                                                             << ""
                                                             << "KBytes"
                                                             << "5120"
                                                             << "" << 1;
        QTest::newRow("empty fields stay empty") << 2 << ""
                                                 << ""
                                                 << "GBytes"
                                                 << ""
                                                 << "" << 3;
        // 1073741823 bytes is one less than 2^30, so it gives 0 GBytes, while 1073741824 gives
        // exactly 1.
        QTest::newRow("to a larger unit rounds down") << 0 << "1073741823"
                                                      << "1073741824"
                                                      << "GBytes"
                                                      << "0"
                                                      << "1" << 3;
        // 2 × 2^30 = 2147483648 bytes.
        QTest::newRow("GBytes to Bytes") << 3 << "2"
                                         << ""
                                         << "Bytes"
                                         << "2147483648"
                                         << "" << 0;
        // Only the leading number of the stored text counts, after any leading spaces: 12 KBytes
        // become 12 × 1024 = 12288 bytes, and x, which holds no number, converts to 0.
        QTest::newRow("the leading number of a stored text") << 1 << " 12 KB"
                                                             << "x"
                                                             << "Bytes"
                                                             << "12288"
                                                             << "0" << 0;
        // 9223372036854775807 bytes divided by 1024 rounds down to 9007199254740991 KBytes.
        QTest::newRow("too large to convert saturates") << 0 << ""
                                                        << "9223372036854775807"
                                                        << "KBytes"
                                                        << ""
                                                        << "9007199254740991" << 1;
        // Multiplying the largest 64-bit value by 2^30 would overflow, so the result stays at that
        // largest value.
        QTest::newRow("saturates upward too") << 3 << "9223372036854775807"
                                              << ""
                                              << "Bytes"
                                              << "9223372036854775807"
                                              << "" << 0;
    }

    void aUnitChangeConvertsTheSizesAndIsStoredAtOnce() {
        QFETCH(int, storedUnit);
        QFETCH(QString, size0);
        QFETCH(QString, size1);
        QFETCH(QString, newUnit);
        QFETCH(QString, shown0);
        QFETCH(QString, shown1);
        QFETCH(int, storedAfter);
        test::TestProfile profile;
        // A negative storedUnit leaves the key unwritten, so the page falls back to MBytes.
        if (storedUnit >= 0) {
            WriteProfileInt(profile::kSizeUnit, storedUnit);
        }
        WriteProfileString(profile::kSize0, size0.toStdString());
        WriteProfileString(profile::kSize1, size1.toStdString());
        CBackupOptions dialog(nullptr);
        dialog.show();
        auto* unit = List(dialog, "SizeUnit");
        ShowPageOf(dialog, unit);
        // Choosing a unit converts both fields and writes the unit key right away, before the
        // dialog is left.
        unit->setCurrentIndex(unit->findText(newUnit));

        QCOMPARE(Field(dialog, "Size0")->text(), shown0);
        QCOMPARE(Field(dialog, "Size1")->text(), shown1);
        QCOMPARE(StoredInt(profile, profile::kSizeUnit), storedAfter);
        // Cancel keeps the unit, which was stored at once, and nothing else.
        LeaveBy(dialog, Leave::Cancel);
        QCOMPARE(StoredInt(profile, profile::kSizeUnit), storedAfter);
        QCOMPARE(StoredText(profile, profile::kSize0), size0);
        QCOMPARE(StoredText(profile, profile::kSize1), size1);
    }

    void theSizeFieldsTakeDigitsOnly() {
        test::TestProfile profile;
        CBackupOptions dialog(nullptr);
        dialog.show();
        QLineEdit* size = Field(dialog, "Size0");
        ShowPageOf(dialog, size);
        // Letters, minus, space and dot are each refused as they are typed, leaving only the four
        // digits.
        QTest::keyClicks(size, QStringLiteral("1a-2 3.4"));
        QCOMPARE(size->text(), QStringLiteral("1234"));
    }

    void okSavesEveryPageAndOnlyOk_data() {
        // Every way of leaving except OK must store nothing, which is checked key by key below.
        QTest::addColumn<Leave>("leave");
        QTest::newRow("OK") << Leave::Ok;
        QTest::newRow("Cancel") << Leave::Cancel;
        QTest::newRow("Escape") << Leave::Escape;
        QTest::newRow("close box") << Leave::CloseBox;
    }

    void okSavesEveryPageAndOnlyOk() {
        QFETCH(Leave, leave);
        test::TestProfile profile;
        // A storage type written beforehand and shown on no page; it must come through OK and
        // every other way out unchanged.
        WriteProfileInt(profile::kBackupStorageType, 1);
        CBackupOptions dialog(nullptr);
        dialog.show();
        // The general page's folder picker is replaced by one that returns a fixed path, so
        // clicking Browse fills the folder field without opening a modal window.
        dialog.GeneralPage()->SetFolderPicker(
            [](QWidget*, const QString&) { return QStringLiteral("/srv/backups"); });
        Click(Child<QCheckBox>(dialog, "DeleteOriginalFilesAfterBackup"));
        Click(Child<QToolButton>(dialog, "Browse"));
        QTest::keyClicks(Field(dialog, "BackupFilename"), QStringLiteral("nightly"));

        auto* date = Child<QCheckBox>(dialog, "DateCheckButton");
        ShowPageOf(dialog, date);
        // Ticking the Date row stores 1 for its box; the Time box is left alone and stores 0.
        Click(date);
        // Index 0 of each include list is Include only, stored as 0; the lists left untouched stay
        // at Exclude and store 1.
        List(dialog, "IncludeOrExclude")->setCurrentIndex(0);
        List(dialog, "DateBeforeBetweenAfter")->setCurrentIndex(2);
        List(dialog, "TimeBeforeBetweenAfter")->setCurrentIndex(1);
        Picker(dialog, u"Date"_s, 0)->setDateTime(FromStamp(1600000000));

        ShowPageOf(dialog, Field(dialog, "Size0"));
        List(dialog, "IncludeOrExcludeFileType")->setCurrentIndex(0);
        List(dialog, "AtLeastAtMostBetween")->setCurrentIndex(2);
        QTest::keyClicks(Field(dialog, "Size0"), QStringLiteral("10"));
        QTest::keyClicks(Field(dialog, "Size1"), QStringLiteral("20"));

        ShowPageOf(dialog, Field(dialog, "AllStringToFindInContent"));
        List(dialog, "IncludeOrExcludeContent")->setCurrentIndex(0);
        // The spaces around and inside this text are kept as typed, and the stored value must
        // match it exactly.
        QTest::keyClicks(Field(dialog, "AllStringToFindInFileName"), QStringLiteral(" tmp  ~ "));
        QTest::keyClicks(Field(dialog, "AllStringToFindInContent"), QStringLiteral("draft"));
        Click(Child<QCheckBox>(dialog, "CaseSensitiveContent"));
        // Back to the first tab: values on hidden pages are saved all the same.
        Child<QTabWidget>(dialog, "OptionTabs")->setCurrentIndex(0);
        LeaveBy(dialog, leave);
        // Every way of leaving closes the dialog.
        QVERIFY(!dialog.isVisible());

        // Every key of every page, as OK stores it; the storage type, not shown, stays.
        const std::pair<const profile::ProfileKey*, QString> saved[] = {
            {&profile::kDeleteOriginalFilesAfterBackup, u"1"_s},
            {&profile::kBrowseForFolderPath, u"/srv/backups"_s},
            {&profile::kBackupFilename, u"nightly"_s},
            {&profile::kDateTimeIncludeOrExclude, u"0"_s},
            {&profile::kDateCheckButton, u"1"_s},
            {&profile::kTimeCheckButton, u"0"_s},
            {&profile::kDateInteger0, u"1600000000"_s},
            {&profile::kDateBeforeBetweenAfter, u"2"_s},
            {&profile::kTimeBeforeBetweenAfter, u"1"_s},
            {&profile::kIncludeOrExcludeFileType, u"0"_s},
            {&profile::kIncludeOrExcludeFileSize, u"1"_s},
            {&profile::kAtLeastAtMostBetween, u"2"_s},
            {&profile::kSize0, u"10"_s},
            {&profile::kSize1, u"20"_s},
            {&profile::kSizeUnit, u"2"_s},
            {&profile::kIncludeOrExcludeFileNames, u"1"_s},
            {&profile::kAllStringToFindInFileName, u" tmp  ~ "_s},
            {&profile::kCaseSensitiveFilenames, u"0"_s},
            {&profile::kIncludeOrExcludeContent, u"0"_s},
            {&profile::kAllStringToFindInContent, u"draft"_s},
            {&profile::kCaseSensitiveContent, u"1"_s},
        };
        // After OK each key must hold its value; after any other way out the key must be absent
        // altogether, not merely unchanged.
        for (const auto& [key, value] : saved) {
            const std::optional<QString> expected =
                leave == Leave::Ok ? std::optional<QString>(value) : std::nullopt;
            QVERIFY2(StoredText(profile, *key) == expected, key->name.data());
        }
        QCOMPARE(StoredInt(profile, profile::kBackupStorageType), 1);
        // These three stamps hold the moment the dialog opened, so only their presence is checked.
        for (const profile::ProfileKey* key :
             {&profile::kDateInteger1, &profile::kTimeInteger0, &profile::kTimeInteger1}) {
            QCOMPARE(StoredInt(profile, *key).has_value(), leave == Leave::Ok);
        }
    }

    void anEmptyNameIsStoredEmpty() {
        test::TestProfile profile;
        WriteProfileString(profile::kBackupFilename, "Backup");
        CBackupOptions dialog(nullptr);
        dialog.show();
        Field(dialog, "BackupFilename")->clear();
        LeaveBy(dialog, Leave::Ok);
        // The name is stored as an empty string, not removed, so StoredText returns a value that
        // is present but empty.
        QCOMPARE(StoredText(profile, profile::kBackupFilename), QString());
    }

    void aFolderNamedInOtherBytesKeepsItsBytes() {
        test::TestProfile profile;
        test::TempDir temp;
        // A lone 0xE9 byte is not valid UTF-8, so the name cannot pass through the field's text
        // unchanged on its own.
        const std::string stored = (temp / "caf\xE9").native();
        std::filesystem::create_directories(stored);
        WriteProfileString(profile::kBrowseForFolderPath, stored);
        {
            // Left untouched, OK must store the same bytes that were read, not a re-encoded form
            // of them.
            CBackupOptions dialog(nullptr);
            dialog.show();
            LeaveBy(dialog, Leave::Ok);
        }
        QCOMPARE(GetProfileString(profile::kBrowseForFolderPath), stored);
        {
            // Edited, the text finds the folder it shows and keeps that folder's bytes.
            CBackupOptions dialog(nullptr);
            dialog.show();
            QLineEdit* folder = Field(dialog, "BrowseForFolderPath");
            // The appended part is plain ASCII; the folder part before it is what must keep its
            // original bytes.
            folder->setText(folder->text() + u"/nightly"_s);
            LeaveBy(dialog, Leave::Ok);
        }
        QCOMPARE(GetProfileString(profile::kBrowseForFolderPath), stored + "/nightly");
    }

    void modifyShowsTheTypesTheListDialogStored_data() {
        QTest::addColumn<Leave>("leave");
        QTest::addColumn<QString>("shown");
        // OK in the list dialog, after removing the first row, .avi, leaves only .mp3; Cancel
        // there keeps both.
        QTest::newRow("OK") << Leave::Ok << ".mp3";
        QTest::newRow("Cancel") << Leave::Cancel << ".avi , .mp3";
    }

    void modifyShowsTheTypesTheListDialogStored() {
        QFETCH(Leave, leave);
        QFETCH(QString, shown);
        test::TestProfile profile;
        WriteFileTypeList({".avi", ".mp3"});
        CBackupOptions dialog(nullptr);
        dialog.show();
        QLineEdit* types = Field(dialog, "FileTypes");
        // The field joins the stored types with " , ".
        QCOMPARE(types->text(), QStringLiteral(".avi , .mp3"));
        ShowPageOf(dialog, types);
        // ModalAnswerer runs this when the Modify click opens the list dialog modally, and the
        // click returns once the lambda has left that dialog.
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* list = qobject_cast<CFileTypes*>(modal);
            QVERIFY(list);
            auto* entries = Child<QListWidget>(*list, "FileTypesList");
            entries->setCurrentRow(0);
            Click(Child<QAbstractButton>(*list, "Remove"));
            LeaveBy(*list, leave);
        });
        Click(Child<QPushButton>(dialog, "Modify"));
        QCOMPARE(types->text(), shown);
        // Cancel in the options dialog keeps what the list dialog stored.
        LeaveBy(dialog, Leave::Cancel);
        const std::vector<std::string> stored = ReadFileTypeList();
        // The list dialog stores on its own OK, so even after the options dialog's Cancel one type
        // remains after OK and two after Cancel.
        QCOMPARE(stored.size(), leave == Leave::Ok ? 1u : 2u);
    }

    void thePreBackupPromptsButtonOpensTheOptionsOnTopOfIt() {
        test::TestProfile profile;
        // The prompt shown before a backup, whose Options button opens the backup options dialog.
        COptionsOrProceed prompt(COptionsOrProceed::Kind::Backup, nullptr);
        prompt.show();
        QWidget* openedOn = nullptr;
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* options = qobject_cast<CBackupOptions*>(modal);
            QVERIFY(options);
            // Recorded to show that the options dialog is parented to the prompt, so it opens on
            // top of it.
            openedOn = options->parentWidget();
            QTest::keyClicks(Field(*options, "BackupFilename"), QStringLiteral("chosen"));
            LeaveBy(*options, Leave::Ok);
        });
        auto* button = Child<QPushButton>(prompt, "Options");
        QCOMPARE(button->text(), QStringLiteral("Backup Options"));
        Click(button);
        QCOMPARE(openedOn, &prompt);
        QVERIFY2(prompt.isVisible(), "the prompt stays open");
        // The filename typed in the options dialog is stored by that dialog's OK alone, while the
        // prompt is still open.
        QCOMPARE(StoredText(profile, profile::kBackupFilename), QStringLiteral("chosen"));
    }
};

}  // namespace tkw

// Runs each private slot in declaration order under a QApplication, feeding every row of a slot's
// _data function to the slot of the same name.
QTEST_MAIN(tkw::BackupOptionsTest)
#include "BackupOptionsTest.moc"
