/*
 * Carries an engine worker's requests to the Qt window. Dialogs, message boxes and folder choices
 * run on the GUI thread through RunOnGui, which waits for them, so each answer is written into a
 * local captured by reference and then returned. Progress values and tree changes are stored under
 * their own mutexes and posted instead of waited for. Progress is coalesced into one pending
 * update that shows the latest values, while tree changes queue in order and are applied in slices
 * of kTreeChangesAtOnce. The worker hands out image positions and node ids from its own counters,
 * and the GUI side maps those ids to the tree's nodes in m_nodes.
 */
#include "ui/GuiHost.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <iterator>
#include <memory>

#include "components/utils/StringUtils.h"
#include "dialogs/NativePaths.h"
#include "dialogs/Prompts.h"
#include "shell/logger/Logger.h"
#include "ui/GuiThread.h"
#include "ui/MainFrame.h"
#include "ui/NodeIcons.h"
#include "ui/OutputList.h"
#include "ui/ProgressDialog.h"
#include "ui/TreeCtrlLoaded.h"

namespace tkw {
namespace {

// Converts by explicit length, so a view without a terminating null, or with zero bytes, converts
// exactly its bytes.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The last component of an item name: all its icon depends on.
std::string_view FileNameOf(std::string_view itemName) {
    // A name without a slash is its own file name; "a/b/c.txt" gives "c.txt".
    const std::size_t slash = itemName.rfind('/');
    return slash == std::string_view::npos ? itemName : itemName.substr(slash + 1);
}

QMessageBox::Icon BoxIcon(IEngineHost::Icon icon) {
    switch (icon) {
        case IEngineHost::Icon::Information:
            return QMessageBox::Information;
        case IEngineHost::Icon::Warning:
            return QMessageBox::Warning;
        case IEngineHost::Icon::Error:
            return QMessageBox::Critical;
        case IEngineHost::Icon::Question:
            return QMessageBox::Question;
        case IEngineHost::Icon::None:
            return QMessageBox::NoIcon;
    }
    // Reached only for a value outside the enumeration, which then shows no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons BoxButtons(IEngineHost::Buttons buttons) {
    switch (buttons) {
        case IEngineHost::Buttons::Ok:
            return QMessageBox::Ok;
        case IEngineHost::Buttons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case IEngineHost::Buttons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case IEngineHost::Buttons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case IEngineHost::Buttons::AbortRetryIgnore:
            return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        case IEngineHost::Buttons::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
    }
    // A value outside the enumeration gets a lone Ok button.
    return QMessageBox::Ok;
}

// Every button not listed, Ok among them, maps to Answer::Ok.
IEngineHost::Answer AnswerOf(int button) {
    switch (button) {
        case QMessageBox::Cancel:
            return IEngineHost::Answer::Cancel;
        case QMessageBox::Yes:
            return IEngineHost::Answer::Yes;
        case QMessageBox::No:
            return IEngineHost::Answer::No;
        case QMessageBox::Abort:
            return IEngineHost::Answer::Abort;
        case QMessageBox::Retry:
            return IEngineHost::Answer::Retry;
        case QMessageBox::Ignore:
            return IEngineHost::Answer::Ignore;
        default:
            return IEngineHost::Answer::Ok;
    }
}

// What a question is taken to answer when nobody is asked: the choice that does least.
IEngineHost::Answer CautiousAnswer(IEngineHost::Buttons buttons) {
    switch (buttons) {
        case IEngineHost::Buttons::OkCancel:
        case IEngineHost::Buttons::RetryCancel:
        case IEngineHost::Buttons::YesNoCancel:
            return IEngineHost::Answer::Cancel;
        case IEngineHost::Buttons::YesNo:
            return IEngineHost::Answer::No;
        case IEngineHost::Buttons::AbortRetryIgnore:
            return IEngineHost::Answer::Abort;
        case IEngineHost::Buttons::Ok:
            return IEngineHost::Answer::Ok;
    }
    return IEngineHost::Answer::Ok;
}

}  // namespace

// As a child of the frame, the host is deleted with the window and lives on the frame's thread,
// which StoppingForTheUser and Wait compare with the calling thread.
CGuiHost::CGuiHost(CMainFrame* frame) : QObject(frame), m_frame(frame) {}

void CGuiHost::RunOnGui(const std::function<void()>& work) {
    RunOnGuiThread(this, work);
}

void CGuiHost::OpenProgress(std::string_view title, int flags) {
    // Cleared before the dialog exists, so a Cancel from the previous run cannot stop this one as
    // it starts.
    m_cancelled = false;
    {
        // Nothing of the previous run's dialog carries over to this one, its caption included.
        std::lock_guard lock(m_pendingMutex);
        m_pendingLine.clear();
        m_pendingTitle.clear();
        m_hasProgress = false;
        m_hasFigures = false;
    }
    // Capturing title by reference works because RunOnGui returns only after the lambda has run. A
    // dialog still open from before is deleted first.
    RunOnGui([&] {
        delete m_progress;
        m_progress = new CProgressDialog(m_frame, Text(title), flags, m_progressClock);
        connect(m_progress, &CProgressDialog::cancelRequested, this,
                [this] { m_cancelled = true; });
        // The window's contents stay disabled until CloseProgress or GiveWindowBack enables them
        // again.
        m_frame->SetContentsEnabled(false);
        m_progress->show();
    });
}

void CGuiHost::CloseProgress() {
    RunOnGui([&] {
        // m_progress is a QPointer, so it reads null after this delete, and later updates skip the
        // dialog.
        delete m_progress;
        m_frame->SetContentsEnabled(true);
    });
}

bool CGuiHost::StoppingForTheUser() const {
    // The window's own questions (whether to stop and exit) are asked on the GUI thread.
    return m_stopRequested.load() && QThread::currentThread() != thread();
}

// Runs on the GUI thread and deletes directly; with no dialog left, the QPointer is null and the
// delete does nothing.
void CGuiHost::GiveWindowBack() {
    delete m_progress;
    m_frame->SetContentsEnabled(true);
}

// Callers hold m_pendingMutex, which also guards m_updatePosted.
void CGuiHost::PostProgressUpdate() {
    // One update waits in the queue at most; it shows the latest values when it runs.
    if (std::exchange(m_updatePosted, true)) {
        return;
    }
    // Example: three SetProgressLine calls before this runs leave one post, which shows the third
    // line. The flag is cleared under the lock before the copy, so a value set after the copy
    // posts again.
    PostToGuiThread(this, [this] {
        QString line, title;
        quint64 completed = 0, total = 0;
        bool hasProgress = false;
        std::optional<ProgressFigures> figures;
        {
            std::lock_guard lock(m_pendingMutex);
            m_updatePosted = false;
            line = m_pendingLine;
            title = m_pendingTitle;
            completed = m_pendingCompleted;
            total = m_pendingTotal;
            hasProgress = m_hasProgress;
            if (m_hasFigures) {
                figures = m_pendingFigures;
            }
        }
        if (m_progress) {
            m_progress->SetLine(line);
            // An empty pending title keeps the caption the dialog was opened with.
            if (!title.isEmpty()) {
                m_progress->setWindowTitle(title);
            }
            // The bar and the figures change only once they have been set since OpenProgress
            // cleared them.
            if (hasProgress) {
                m_progress->SetProgress(completed, total);
            }
            if (figures) {
                m_progress->SetFigures(*figures);
            }
        }
    });
}

void CGuiHost::SetProgressLine(std::string_view text) {
    std::lock_guard lock(m_pendingMutex);
    m_pendingLine = Text(text);
    PostProgressUpdate();
}

void CGuiHost::SetProgressTitle(std::string_view title) {
    std::lock_guard lock(m_pendingMutex);
    m_pendingTitle = Text(title);
    PostProgressUpdate();
}

void CGuiHost::SetProgress(std::uint64_t completed, std::uint64_t total) {
    std::lock_guard lock(m_pendingMutex);
    m_pendingCompleted = completed;
    m_pendingTotal = total;
    m_hasProgress = true;
    PostProgressUpdate();
}

void CGuiHost::SetProgressFigures(const ProgressFigures& figures) {
    // Once per item: a copy under the lock, and a post only when none is waiting.
    std::lock_guard lock(m_pendingMutex);
    m_pendingFigures = figures;
    m_hasFigures = true;
    PostProgressUpdate();
}

bool CGuiHost::ShowBackupPrompt() {
    bool accepted = false;
    // exec runs a nested event loop on the GUI thread, and the worker stays blocked in RunOnGui
    // until the prompt closes.
    RunOnGui([&] {
        COptionsOrProceed prompt(COptionsOrProceed::Kind::Backup, m_frame);
        accepted = prompt.exec() == QDialog::Accepted;
    });
    return accepted;
}

bool CGuiHost::ShowRestorePrompt() {
    bool accepted = false;
    RunOnGui([&] {
        COptionsOrProceed prompt(COptionsOrProceed::Kind::Restore, m_frame);
        accepted = prompt.exec() == QDialog::Accepted;
    });
    return accepted;
}

IEngineHost::FileExistsAnswer CGuiHost::AskFileExists(std::string_view text) {
    // Returned unchanged if the host was deleted before the request ran, because the work is then
    // skipped.
    FileExistsAnswer answer = FileExistsAnswer::Cancelled;
    RunOnGui([&] {
        CFileAlreadyExists prompt(Text(text), m_frame);
        prompt.exec();
        answer = prompt.Answer();
    });
    return answer;
}

// Returns nullopt when the path cannot be mapped, and callers treat that as a cancel. The warning
// goes through ShowMessage, which runs at once because this is the GUI thread.
std::optional<std::string> CGuiHost::NativeChoice(const QString& shown) {
    auto native = NativePathOf(shown);
    if (!native) {
        ShowMessage("More than one file or folder shows as " +
                        INTRE_GHILIMELE(shown.toStdString()) +
                        "; rename one of them and choose again!",
                    Icon::Warning, Buttons::Ok);
    }
    return native;
}

std::string CGuiHost::BrowseForFolder(std::string_view title) {
    std::string folder;
    RunOnGui([&] {
        // An empty result means the dialog was cancelled, and folder then stays empty.
        const QString chosen = QFileDialog::getExistingDirectory(nullptr, Text(title));
        if (!chosen.isEmpty()) {
            folder = NativeChoice(chosen).value_or(std::string());
        }
    });
    return folder;
}

IEngineHost::BackupFileAnswer CGuiHost::AskBackupFileExists(std::string_view backupFile,
                                                            int storageType) {
    // Returned unchanged if the work is skipped because the host was deleted.
    BackupFileAnswer answer = BackupFileAnswer::Cancelled;
    RunOnGui([&] {
        CBackupFileAlreadyExists prompt(Text(backupFile), storageType, m_frame);
        prompt.exec();
        answer = prompt.Answer();
    });
    return answer;
}

std::optional<std::string> CGuiHost::AskNewBackupLocation(std::string_view name,
                                                          std::string_view extension) {
    std::optional<std::string> chosen;
    RunOnGui([&] {
        // Example: the extension ".bak" gives the pattern "*.bak". The dialog opens in
        // BackupFolderShown() and proposes name as the file.
        const QString pattern = QStringLiteral("*") + Text(extension);
        const QString file = QFileDialog::getSaveFileName(
            nullptr, QString(), QDir(BackupFolderShown()).filePath(Text(name)),
            QStringLiteral("Tarnwick(") + pattern + QStringLiteral(")"));
        if (!file.isEmpty()) {
            chosen = NativeChoice(file);
        }
    });
    return chosen;
}

IEngineHost::Answer CGuiHost::ShowMessage(std::string_view text, Icon icon, Buttons buttons) {
    // Off the GUI thread during a requested stop, no box is shown: YesNo yields No, and OkCancel
    // yields Cancel.
    if (StoppingForTheUser()) {
        return CautiousAnswer(buttons);
    }
    // Kept as the answer if the work is skipped.
    Answer answer = Answer::Ok;
    RunOnGui([&] {
        QMessageBox box(BoxIcon(icon), QStringLiteral("Tarnwick"), Text(text), BoxButtons(buttons),
                        m_frame);
        answer = AnswerOf(box.exec());
    });
    return answer;
}

void CGuiHost::ShowStatus(std::string_view caption, std::string_view text) {
    if (StoppingForTheUser()) {
        return;  // the run's lines say how it ended
    }
    RunOnGui([&] {
        CStatusDialog status(Text(caption), Text(text), m_frame);
        status.exec();
    });
}

// A post goes out only when none is pending, and the flag stays set until ApplyTreeChanges empties
// the queue, so a burst of changes costs one post.
void CGuiHost::QueueTreeChange(TreeChange change) {
    std::lock_guard lock(m_treeMutex);
    m_treeChanges.push_back(std::move(change));
    if (!std::exchange(m_treeFlushPosted, true)) {
        PostToGuiThread(this, [this] { FlushTreeChanges(); });
    }
}

void CGuiHost::FlushTreeChanges() {
    // The rest waits for the next turn of the event loop: the window answers meanwhile.
    if (ApplyTreeChanges()) {
        PostToGuiThread(this, [this] { FlushTreeChanges(); });
    }
}

// Moves up to kTreeChangesAtOnce changes out under the lock and applies them without it, so the
// worker keeps queueing meanwhile. Example: with 10,000 queued, 4096 are taken and 5904 remain, so
// more is true and QueueTreeChange posts nothing new while FlushTreeChanges keeps going.
bool CGuiHost::ApplyTreeChanges() {
    std::deque<TreeChange> changes;
    bool more = false;
    {
        std::lock_guard lock(m_treeMutex);
        const auto end = m_treeChanges.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                     kTreeChangesAtOnce, m_treeChanges.size()));
        changes.assign(std::make_move_iterator(m_treeChanges.begin()),
                       std::make_move_iterator(end));
        m_treeChanges.erase(m_treeChanges.begin(), end);
        more = !m_treeChanges.empty();
        m_treeFlushPosted = more;  // a caller with more to do goes on
    }
    CTreeCtrlLoaded* tree = m_frame->LoadedTree();
    // Painting is suspended for the slice and resumed after it.
    tree->setUpdatesEnabled(false);
    for (TreeChange& change : changes) {
        switch (change.kind) {
            case TreeChange::Kind::AddIcon:
                // Appends the one image whose position AppendItemIcon already returned to the
                // worker.
                tree->AppendImage(
                    IconForFileName(QFile::decodeName(QByteArray::fromStdString(change.itemName))));
                break;
            case TreeChange::Kind::AddPath:
                // Grows m_nodes so any id handed out fits: node 5 turns a vector of size 3 into
                // one of size 6, with the gap filled by kNone. number serves as both image and
                // selected image.
                m_nodes.resize(std::max<std::size_t>(m_nodes.size(), change.node + 1),
                               LoadedNodes::kNone);
                m_nodes[change.node] =
                    tree->AddItemPath(change.itemName, change.number, change.number);
                break;
            case TreeChange::Kind::SetData:
                // A SetData for an id that was never added is dropped.
                if (change.node < m_nodes.size() && m_nodes[change.node] != LoadedNodes::kNone) {
                    tree->SetItemData(m_nodes[change.node], change.number);
                }
                break;
        }
    }
    tree->setUpdatesEnabled(true);
    return more;
}

std::optional<int> CGuiHost::AppendItemIcon(std::string_view itemName) {
    QueueTreeChange({TreeChange::Kind::AddIcon, std::string(FileNameOf(itemName))});
    // The position is predicted from the worker-side count instead of waiting for the GUI thread;
    // AddIcon changes are applied in queue order. After a reset the first icon gets 1.
    return m_nextImage++;
}

int CGuiHost::LastImagePosition() {
    // Before any icon since the reset, this is 0.
    return m_nextImage - 1;
}

IEngineHost::NodeId CGuiHost::AddItemPath(std::string_view itemName, int image, int) {
    // The id is handed out before the tree item exists, so the worker can name it in SetItemData
    // at once. The selected-image argument is ignored.
    const NodeId node = m_nextNode++;
    QueueTreeChange({TreeChange::Kind::AddPath, std::string(itemName), image, node});
    return node;
}

void CGuiHost::ExpectTreeItems(std::size_t count) {
    // Posted on the shared queue, so it runs before changes queued after it; the extra slot in
    // m_nodes covers id 0, which is never handed out.
    PostToGuiThread(this, [this, count] {
        m_nodes.reserve(count + 1);
        m_frame->LoadedTree()->Reserve(count);
    });
}

void CGuiHost::SetItemData(NodeId node, int itemIndex) {
    QueueTreeChange({TreeChange::Kind::SetData, std::string(), itemIndex, node});
}

void CGuiHost::ResetTree() {
    // Waits for the GUI thread, so no change queued before the reset is applied to the new tree.
    RunOnGui([&] {
        {
            // What was queued would be deleted at once: it is dropped instead.
            std::lock_guard lock(m_treeMutex);
            m_treeChanges.clear();
        }
        m_frame->LoadedTree()->ResetAll();
        // Swapping with a fresh one-element vector releases the old capacity; slot 0 stays kNone
        // because ids start at 1.
        std::vector<LoadedNodes::Id>(1, LoadedNodes::kNone).swap(m_nodes);
    });
    // Reset on the caller's thread after the GUI work is done, so the next changes get ids and
    // positions from 1 onward.
    m_nextImage = 1;
    m_nextNode = 1;
}

void CGuiHost::RedrawTree() {
    // Slice by slice, each in a turn of its own: the window answers while a large load ends.
    bool more = true;
    // Each slice waits for its own turn, and the loop ends when ApplyTreeChanges reports none
    // left; a final repaint follows.
    while (more) {
        RunOnGuiThreadInTurn(this, [&] { more = ApplyTreeChanges(); });
    }
    RunOnGui([&] { m_frame->LoadedTree()->viewport()->update(); });
}

void ConnectLogPane(CMainFrame* frame, CGuiHost* host) {
    // Lines are gathered and put into the pane in batches, in the order logged, with one scroll
    // per batch: a backup logs a line per file, and waiting for the window for each would slow it
    // down many times over. A line logged on the GUI thread goes in at once, after any waiting.
    struct Pending {
        std::mutex mutex;
        QStringList lines;
        bool posted = false;
    };
    // Shared because the sink and flush lambdas outlive this call.
    auto pending = std::make_shared<Pending>();
    // Becomes null when the frame is deleted, so neither lambda touches it afterwards.
    QPointer<CMainFrame> window = frame;
    const auto flush = [window, pending] {
        QStringList lines;
        {
            std::lock_guard lock(pending->mutex);
            // Takes every waiting line at once and clears posted, so the next line logged posts
            // again.
            lines.swap(pending->lines);
            pending->posted = false;
        }
        if (window && !lines.isEmpty()) {
            window->OutputList()->AppendLines(lines);
        }
    };
    SetLogSink([window, host, pending, flush](const std::string& entry) {
        if (!window) {
            return;
        }
        bool post = false;
        {
            std::lock_guard lock(pending->mutex);
            pending->lines.append(QString::fromStdString(entry));
            // Only a line that finds no post waiting sends one; 500 lines logged by a worker
            // before the GUI thread runs go in as one AppendLines.
            post = !std::exchange(pending->posted, true);
        }
        // On the GUI thread the flush runs now and takes the worker lines that waited before this
        // one, so order holds; a post still queued then finds nothing to add.
        if (QThread::currentThread() == host->thread()) {
            flush();
        } else if (post) {
            PostToGuiThread(host, flush);
        }
    });
}

void CGuiHost::Wait(std::chrono::milliseconds duration) {
    // On the GUI thread it returns at once, as sleeping there would freeze the window.
    if (QThread::currentThread() != thread()) {
        QThread::msleep(static_cast<unsigned long>(duration.count()));
    }
}

}  // namespace tkw
