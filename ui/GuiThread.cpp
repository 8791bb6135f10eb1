#include "ui/GuiThread.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "engine/OperationEdge.h"

namespace tkw {
namespace {

// A request someone waits for.
struct Waiter {
    std::exception_ptr failure;
    bool done = false;
};

struct Request {
    QPointer<QObject> context;
    std::function<void()> work;
    Waiter* waiter = nullptr;
};

std::mutex g_mutex;
std::condition_variable g_answered;
std::deque<Request> g_requests;

// Lives on the GUI thread and runs the queue whenever it is woken. The wake-up is a queued call
// by name, so the event that carries it is made and read by Qt's code alone.
class CRequestRunner : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void RunRequests() {
        // The requests there now; those that come meanwhile wait for the next turn of the event
        // loop, so that a worker that keeps sending (a load of a million items) never keeps the
        // window from painting and answering the user.
        std::size_t count = 0;
        {
            std::lock_guard lock(g_mutex);
            count = g_requests.size();
        }
        for (; count > 0; --count) {
            Request request;
            {
                std::lock_guard lock(g_mutex);
                if (g_requests.empty()) {
                    return;  // a nested event loop ran them
                }
                request = std::move(g_requests.front());
                g_requests.pop_front();
            }
            Run(request);
        }
        std::lock_guard lock(g_mutex);
        if (!g_requests.empty()) {
            RunRequestsInTurn();
        }
    }

    // Runs the requests once the window has handled its input and painting: by a timer of no
    // interval, which Qt fires once the events waiting have been handled, as it runs calls posted
    // meanwhile in the same pass as the one that posted them. One timer, started again each time:
    // a new single-shot timer made at every turn was run before the window's own timers, turn
    // after turn, for as long as a large load handed over its pieces.
    Q_INVOKABLE void RunRequestsInTurn() {
        if (m_inTurn == nullptr) {
            m_inTurn = new QTimer(this);
            m_inTurn->setSingleShot(true);
            m_inTurn->setInterval(0);
            connect(m_inTurn, &QTimer::timeout, this, &CRequestRunner::RunRequests);
        }
        if (!m_inTurn->isActive()) {
            m_inTurn->start();
        }
    }

private:
    QTimer* m_inTurn = nullptr;  // made on the GUI thread, at the first turn

    // Nothing a request throws leaves here: the rest of the queue still has to run, and a wake-up
    // is only sent for a queue that was empty.
    static void Run(Request& request) noexcept {
        if (!request.waiter) {
            try {
                if (request.context) {
                    request.work();
                }
            } catch (...) {
                // Nobody waits for it, so the user is told.
                ReportOperationFailure("Work handed to the window");
            }
            return;
        }
        std::exception_ptr failure;
        try {
            if (request.context) {
                request.work();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(g_mutex);
            request.waiter->failure = std::move(failure);
            request.waiter->done = true;
        }
        g_answered.notify_all();
    }
};

// Made on the GUI thread as the application starts, before any worker can exist, so that every
// worker sees it whole. Kept for the program's life: a wake-up may still be on its way at the end.
CRequestRunner* g_runner = nullptr;

void MakeRunner() {
    g_runner = new CRequestRunner;
}
Q_COREAPP_STARTUP_FUNCTION(MakeRunner)

bool OnGuiThread(QCoreApplication* application) {
    return application == nullptr || QThread::currentThread() == application->thread();
}

// `inTurn`: a wake-up waits for the window's input and painting (RunRequestsInTurn).
void Enqueue(Request request, bool inTurn = false) {
    bool wake = false;
    {
        std::lock_guard lock(g_mutex);
        wake = g_requests.empty();  // otherwise a wake-up is on its way already
        g_requests.push_back(std::move(request));
    }
    if (wake) {
        QMetaObject::invokeMethod(g_runner, inTurn ? "RunRequestsInTurn" : "RunRequests",
                                  Qt::QueuedConnection);
    }
}

}  // namespace

void PostToGuiThread(QObject* context, std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        work();
        return;
    }
    Enqueue(Request{context, std::move(work), nullptr});
}

namespace {

void RunAndWait(QObject* context, const std::function<void()>& work, bool inTurn) {
    QCoreApplication* application = QCoreApplication::instance();
    if (OnGuiThread(application)) {
        work();
        return;
    }
    Waiter waiter;
    Enqueue(Request{context, work, &waiter}, inTurn);
    std::unique_lock lock(g_mutex);
    g_answered.wait(lock, [&] { return waiter.done; });
    if (waiter.failure) {
        std::rethrow_exception(waiter.failure);
    }
}

}  // namespace

void RunOnGuiThread(QObject* context, const std::function<void()>& work) {
    RunAndWait(context, work, false);
}

void RunOnGuiThreadInTurn(QObject* context, const std::function<void()>& work) {
    RunAndWait(context, work, true);
}

}  // namespace tkw

#include "GuiThread.moc"
