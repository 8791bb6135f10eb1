// The progress dialog of a run: its figures, its time elapsed and left, and a bar that only moves
// forward, shown directly and through the window's host.
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <chrono>
#include <vector>

#include "engine/EngineHost.h"
#include "tests/support/TestProfile.h"
#include "tests/support/WindowHarness.h"
#include "ui/ProgressDialog.h"

// Registers ProgressFigures with Qt's meta-type system so it can be a column of the data tables
// below and be read back with QFETCH.
Q_DECLARE_METATYPE(tkw::ProgressFigures)

namespace tkw {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

constexpr std::uint64_t kMiB = 1024 * 1024;

// A clock that stands still until told to move.
struct TestClock {
    // Moves only when a test adds to it, so the elapsed time the dialog shows is exactly what the
    // test added.
    Time now = Time() + 1000s;
    // The reader captures this clock, so the clock must outlive any dialog given the reader. Each
    // test declares its clock before its dialog, so the dialog is destroyed first.
    CProgressDialog::Clock Reader() {
        return [this] { return now; };
    }
};

ProgressFigures Figures(std::uint64_t filesDone, std::uint64_t filesTotal, std::uint64_t bytesDone,
                        std::uint64_t bytesTotal, bool totalsKnown = true) {
    return {filesDone, filesTotal, bytesDone, bytesTotal, totalsKnown};
}

QProgressBar* Bar(QWidget& dialog) {
    return dialog.findChild<QProgressBar*>(QStringLiteral("Bar"));
}

QString FiguresText(QWidget& dialog) {
    return dialog.findChild<QLabel*>(QStringLiteral("Figures"))->text();
}

}  // namespace

class ProgressDialogTest : public QObject {
    Q_OBJECT

private slots:
    // The bar follows bytes, not files: Figures(1, 2, 10, 100) shows 100. In the first row, 40 of
    // 100 and 70 of 200 would give 400 and 350, yet the bar holds at 500 until all 200 bytes are
    // done.
    void theBarNeverMovesBackAndEndsFull_data() {
        QTest::addColumn<std::vector<ProgressFigures>>("sequence");
        QTest::addColumn<std::vector<int>>("shown");  // the bar after each figures, thousandths
        // A restore in tree order, whose totals then grow: the share goes down, the bar stays.
        QTest::newRow("share goes down")
            << std::vector{Figures(5, 10, 50, 100), Figures(6, 10, 40, 100),
                           Figures(7, 20, 70, 200), Figures(20, 20, 200, 200)}
            << std::vector{500, 500, 500, 1000};
        // Unknown totals never move the bar: 30 of 30 still shows 0, and 90 of 120 still unknown
        // leaves it at 300 rather than 750.
        QTest::newRow("totals not known yet")
            << std::vector{Figures(3, 3, 30, 30, false), Figures(3, 10, 30, 100),
                           Figures(9, 12, 90, 120, false), Figures(12, 12, 120, 120)}
            << std::vector{0, 300, 300, 1000};
        // Done beyond the totals (a file that grew while it was read) is full, not more.
        QTest::newRow("beyond the totals")
            << std::vector{Figures(1, 2, 10, 100), Figures(2, 2, 150, 100)}
            << std::vector{100, 1000};
        // Zero of zero counts as done, so the bar is full rather than empty.
        QTest::newRow("nothing to do") << std::vector{Figures(0, 0, 0, 0)} << std::vector{1000};
    }

    void theBarNeverMovesBackAndEndsFull() {
        QFETCH(std::vector<ProgressFigures>, sequence);
        QFETCH(std::vector<int>, shown);
        TestClock clock;
        CProgressDialog dialog(nullptr, QStringLiteral("Running restore ..."),
                               IEngineHost::kProgressModal, clock.Reader());
        std::vector<int> values;
        for (const ProgressFigures& figures : sequence) {
            dialog.SetFigures(figures);
            // The bar is read after every call, so a drop followed by a rise would still show in
            // the list.
            values.push_back(Bar(dialog)->value());
        }
        QCOMPARE(values, shown);
        QCOMPARE(Bar(dialog)->maximum(), 1000);
    }

    void theIndexBarOfALoadOnlyMovesForwardAndYieldsToFigures() {
        CProgressDialog dialog(nullptr, QStringLiteral("Loading backup ..."),
                               IEngineHost::kProgressModal);
        dialog.SetProgress(40, 100);
        dialog.SetProgress(10, 100);
        QCOMPARE(Bar(dialog)->value(), 400);
        dialog.SetFigures(Figures(1, 2, 50, 100));
        dialog.SetProgress(90, 100);  // the figures measure the run from now on
        // Still 500 from the byte figures; 90 of 100 through SetProgress would have given 900.
        QCOMPARE(Bar(dialog)->value(), 500);
    }

    void aBackupShowsItsBarOnceFiguresCome() {
        CProgressDialog dialog(nullptr, QStringLiteral("Running backup ..."),
                               IEngineHost::kProgressBackup);
        // Shown first because isVisible is false for any widget whose window is not shown, so
        // without this the checks after SetFigures would fail too.
        dialog.show();
        QVERIFY(!Bar(dialog)->isVisible());
        QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("Figures"))->isVisible());
        dialog.SetFigures(Figures(1, 4, 1, 4));
        QVERIFY(Bar(dialog)->isVisible());
        QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("Figures"))->isVisible());
        QCOMPARE(Bar(dialog)->value(), 250);
    }

    void theFiguresTellTimeFromWhenTheDialogOpened_data() {
        QTest::addColumn<ProgressFigures>("figures");
        QTest::addColumn<int>("seconds");  // after the dialog opened
        QTest::addColumn<QString>("text");
        const ProgressFigures quarter = Figures(10, 40, 1 * kMiB, 4 * kMiB);
        QTest::newRow("too early to guess")
            << quarter << 2 << QStringLiteral("10 of 40 files, 1.0 MB of 4.0 MB, 0:02 elapsed");
        // A quarter of the bytes took 30 s, so the three quarters left are guessed at 3 * 30 = 90
        // s, shown as 1:30.
        QTest::newRow("a quarter in half a minute")
            << quarter << 30
            << QStringLiteral("10 of 40 files, 1.0 MB of 4.0 MB, 0:30 elapsed, about 1:30 left");
        // Totals not known: the files read "so far" and only the bytes done. 12 MiB plus 300 KiB
        // is 12.29 MB, shown as 12.3, and 75 s shows as 1:15.
        QTest::newRow("still counting")
            << Figures(1204, 1204, 12 * kMiB + 300 * 1024, 0, false) << 75
            << QStringLiteral("1,204 files so far, 12.3 MB, 1:15 elapsed");
        // Thousands are grouped with commas, zero bytes reads "0 bytes", and 3725 s passes an
        // hour, so hours appear: 1:02:05.
        QTest::newRow("millions of files for an hour")
            << Figures(1234567, 1234567, 0, 0, false) << 3725
            << QStringLiteral("1,234,567 files so far, 0 bytes, 1:02:05 elapsed");
    }

    void theFiguresTellTimeFromWhenTheDialogOpened() {
        QFETCH(ProgressFigures, figures);
        QFETCH(int, seconds);
        QFETCH(QString, text);
        TestClock clock;
        CProgressDialog dialog(nullptr, QStringLiteral("Running backup ..."),
                               IEngineHost::kProgressBackup, clock.Reader());
        // The clock moves after the dialog is built and before figures come, so the elapsed time
        // counts from construction.
        clock.now += std::chrono::seconds(seconds);
        dialog.SetFigures(figures);
        QCOMPARE(FiguresText(dialog), text);
    }

    void theHostShowsTheLatestFiguresOfManyOnItsDialog() {
        test::TestProfile profile;
        test::WindowHarness window;
        TestClock clock;
        // Set before OpenProgress so the dialog it opens reads the test clock.
        window.host->SetProgressClock(clock.Reader());
        window.frame->show();
        window.host->OpenProgress("Running backup ...", IEngineHost::kProgressBackup);
        auto* dialog = window.frame->findChild<CProgressDialog*>();
        QVERIFY(dialog != nullptr);
        clock.now += 30s;
        // One call per item, as the engine makes them; and the last says everything is done.
        for (std::uint64_t file = 1; file <= 4000; ++file) {
            window.host->SetProgressFigures(Figures(file, 4000, file * 1024, 4000 * 1024));
        }
        // QTRY_COMPARE runs the event loop and retries until the text matches or time runs out, so
        // figures reaching the dialog later still count. 4,096,000 bytes is 3.906 MiB, shown as
        // 3.9 MB.
        QTRY_COMPARE(FiguresText(*dialog),
                     QStringLiteral("4,000 of 4,000 files, 3.9 MB of 3.9 MB, 0:30 elapsed, "
                                    "about 0:00 left"));
        QCOMPARE(Bar(*dialog)->value(), 1000);
        QVERIFY(Bar(*dialog)->isVisible());
        window.host->CloseProgress();
        // Closing the progress gives the window back, so its menu bar is enabled again.
        QVERIFY(window.frame->menuBar()->isEnabled());
    }
};

}  // namespace tkw

QTEST_MAIN(tkw::ProgressDialogTest)
#include "ProgressDialogTest.moc"
