// Work a worker thread hands to the GUI thread: in order, answered, and never run for a target
// that is gone.
#include <QTest>
#include <QThread>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/utils/ReportError.h"
#include "shell/logger/Logger.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestProfile.h"
#include "ui/GuiThread.h"

namespace tkw {

class GuiThreadTest : public QObject {
    Q_OBJECT

private:
    // Runs `work` on a thread of its own while the GUI thread keeps handling events.
    static void OnWorker(const std::function<void()>& work) {
        // The mutex makes the worker's end visible to ThreadSanitizer, which cannot see Qt's join.
        std::mutex ended;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            work();
            std::lock_guard last(ended);
        }));
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
        worker->wait();
        std::lock_guard joined(ended);
    }

private slots:
    void requestsRunOnTheGuiThreadInTheOrderMade() {
        QObject target;
        std::vector<std::string> done;  // only ever touched on the GUI thread
        bool ranOnGuiThread = true;
        const auto record = [&](std::string what) {
            ranOnGuiThread = ranOnGuiThread && QThread::currentThread() == thread();
            done.push_back(std::move(what));
        };
        std::vector<std::string> seenByWorker;
        OnWorker([&] {
            PostToGuiThread(&target, [&] { record("posted 1"); });
            PostToGuiThread(&target, [&] { record("posted 2"); });
            RunOnGuiThread(&target, [&] { record("waited"); });
            // The waited-for request has run, and everything posted before it.
            seenByWorker = done;
            PostToGuiThread(&target, [&] { record("posted 3"); });
        });
        QTRY_COMPARE(done.size(), std::size_t{4});
        QCOMPARE(seenByWorker, (std::vector<std::string>{"posted 1", "posted 2", "waited"}));
        QCOMPARE(done.back(), std::string("posted 3"));
        QVERIFY(ranOnGuiThread);
    }

    // Requests that keep coming (a load of a million items posts slice after slice) wait for the
    // next turn of the event loop: what else the window has to do is done between them.
    void requestsThatKeepComingLetTheEventLoopTurn() {
        QObject target;
        constexpr int kChain = 100;
        int chained = 0;
        int chainedWhenTheEventCame = -1;
        std::function<void()> next = [&] {
            if (++chained < kChain) {
                PostToGuiThread(&target, next);
            }
        };
        PostToGuiThread(&target, next);
        QMetaObject::invokeMethod(
            &target, [&] { chainedWhenTheEventCame = chained; }, Qt::QueuedConnection);
        QTRY_COMPARE(chained, kChain);
        QVERIFY2(chainedWhenTheEventCame >= 0 && chainedWhenTheEventCame < 10,
                 qPrintable(QString::number(chainedWhenTheEventCame)));
    }

    void whatTheWorkThrowsReachesTheWaitingWorker() {
        QObject target;
        std::string caught;
        OnWorker([&] {
            try {
                RunOnGuiThread(&target, [] { throw std::runtime_error("disk full"); });
            } catch (const std::runtime_error& error) {
                caught = error.what();
            }
        });
        QCOMPARE(caught, std::string("disk full"));
    }

    void postedWorkThatThrowsIsReportedAndTheQueueGoesOn() {
        test::TestProfile profile;  // the log reads its settings
        test::TempDir temp;
        SetLogEnvironment({temp / "logs", nullptr});
        std::mutex reportedMutex;
        QStringList reported;
        const ErrorReporter previous = SetErrorReporter([&](const std::string& message, int) {
            std::lock_guard lock(reportedMutex);
            reported.append(QString::fromStdString(message));
        });
        QObject target;
        bool waitedRan = false;
        bool postedAfterRan = false;
        OnWorker([&] {
            PostToGuiThread(&target, [] { throw std::runtime_error("no room for the node"); });
            PostToGuiThread(&target, [] { throw 42; });
            // Without a guard the first throw leaves the rest of the queue behind it, and this
            // wait never ends.
            RunOnGuiThread(&target, [&] { waitedRan = true; });
            PostToGuiThread(&target, [&] { postedAfterRan = true; });
        });
        QVERIFY(waitedRan);
        QTRY_VERIFY(postedAfterRan);
        SetErrorReporter(previous);
        SetLogEnvironment({});
        QCOMPARE(
            reported,
            (QStringList{QStringLiteral("Work handed to the window failed: no room for the node"),
                         QStringLiteral("Work handed to the window failed: an unknown error")}));
    }

    void aRequestForATargetDeletedBeforeItRunsIsSkipped() {
        auto* target = new QObject;
        bool ran = false;
        PostToGuiThread(target, [&] { ran = true; });
        delete target;
        bool later = false;
        PostToGuiThread(this, [&] { later = true; });
        QTRY_VERIFY(later);
        QVERIFY(!ran);
    }

    void onTheGuiThreadAWaitedRequestRunsAtOnceAndAPostedOneLater() {
        QObject target;
        bool waited = false;
        bool posted = false;
        RunOnGuiThread(&target, [&] { waited = true; });
        QVERIFY(waited);
        PostToGuiThread(&target, [&] { posted = true; });
        QVERIFY(!posted);
        QTRY_VERIFY(posted);
    }
};

}  // namespace tkw

QTEST_MAIN(tkw::GuiThreadTest)
#include "GuiThreadTest.moc"
