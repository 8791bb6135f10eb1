/*
 * Tests CWorkerPool: work handed over with SubmitAll runs on the pool's own threads and never on
 * the caller's, and a piece that throws is reported through the error reporter while its worker
 * goes on with the queue. Each test waits on futures tied to the work, so nothing is checked
 * before the work has run, and each pool is destroyed at the end of an inner scope, which the
 * thread set is read after.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "components/utils/ReportError.h"
#include "components/utils/WorkerPool.h"

namespace tkw {
namespace {

TEST(WorkerPool, RunsEveryPieceOfWorkOnItsOwnThreads) {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::future<int>> results;
    {
        // Two threads, which bounds the set of thread ids checked at the end.
        CWorkerPool pool(2);
        EXPECT_EQ(pool.Threads(), 2u);
        // Handed over in batches of 7, the last one shorter.
        std::vector<std::function<void()>> batch;
        for (int i = 0; i < 200; ++i) {
            auto promise = std::make_shared<std::promise<int>>();
            results.push_back(promise->get_future());
            // The promise is held through a shared_ptr because std::function must be copyable and
            // a promise is not; mutex and threads are captured by reference and outlive the pool.
            batch.push_back([&, promise, i] {
                {
                    const std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                promise->set_value(i * i);
            });
            // 200 pieces make 28 batches of 7 and a last one of 4 at i == 199; std::exchange hands
            // the full batch over and leaves an empty one for the next round.
            if (batch.size() == 7 || i == 199) {
                pool.SubmitAll(std::exchange(batch, {}));
            }
        }
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * i);
        }
    }
    // At most, not exactly, two: one worker may happen to run every piece.
    EXPECT_LE(threads.size(), 2u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(WorkerPool, WorkThatThrowsIsReportedAndTheQueueGoesOn) {
    std::vector<std::string> reports;
    std::mutex mutex;
    // The reporter is called from the worker thread, so pushes are locked; the previous reporter
    // is put back after the pool is gone.
    const ErrorReporter previous = SetErrorReporter([&](const std::string& message, int) {
        const std::lock_guard lock(mutex);
        reports.push_back(message);
    });
    std::promise<void> after;
    {
        CWorkerPool pool(1);
        std::vector<std::function<void()>> work;
        work.push_back([] { throw std::runtime_error("broken"); });
        work.push_back([&] { after.set_value(); });
        pool.SubmitAll(std::move(work));
        after.get_future().get();  // the one worker lived to take the next piece
    }
    SetErrorReporter(previous);
    // The exception's own text is not passed on: only the fixed message is reported, once.
    EXPECT_EQ(reports, std::vector<std::string>{"A background task failed unexpectedly!"});
}

}  // namespace
}  // namespace tkw
