/*
 * Carries out the main window's commands. The constructor connects each of the frame's request
 * signals to a method here and makes MayCloseWindow the frame's close guard. Loading, refreshing,
 * backing up and restoring go through StartWorker, which runs one QThread at a time. That worker
 * reaches widgets only through the host's RunOnGui and marks a running backup or restore in the
 * two shared atomic flags. When the thread finishes, a handler on the GUI thread gives the window
 * back, drops the thread and emits workerFinished, which StopWorker waits for. New Backup and the
 * options dialogs run directly on the GUI thread.
 */
#include "ui/Commands.h"

#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "dialogs/BackupOptionsDialog.h"
#include "dialogs/NativePaths.h"
#include "dialogs/PreferencesDialog.h"
#include "dialogs/RestoreOptionsDialog.h"
#include "engine/BackupLaunch.h"
#include "engine/BackupRestoreManager.h"
#include "engine/OperationEdge.h"
#include "engine/StatusTexts.h"
#include "ui/DirTreeCtrlEx.h"
#include "ui/GuiHost.h"
#include "ui/MainFrame.h"
#include "ui/TreeCtrlLoaded.h"

namespace tkw {

// Only the text from the last dot of the file name counts. "Set.TKW" passes, "set.tkw.bak" gives
// ".bak" and fails, and a name without a dot fails. A dot in a folder name is never looked at.
bool HasBackupExtension(const QString& path) {
    // From the last dot of the file name, lower-cased.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && name.mid(dot).toLower() == QStringLiteral(".tkw");
}

CCommands::CCommands(CBackupRestoreManager& engine, CMainFrame& frame, CGuiHost& host,
                     std::atomic<bool>& backupInProgress, std::atomic<bool>& restoreInProgress)
    : QObject(&frame),
      m_engine(engine),
      m_frame(frame),
      m_host(host),
      m_backupInProgress(backupInProgress),
      m_restoreInProgress(restoreInProgress),
      m_openFilePicker([](QWidget* parent, const QString& folder) {
          return QFileDialog::getOpenFileName(parent, QString(), folder,
                                              QStringLiteral("Tarnwick(*.tkw)"));
      }) {
    connect(&frame, &CMainFrame::newBackupRequested, this, &CCommands::NewBackup);
    connect(&frame, &CMainFrame::openBackupRequested, this, &CCommands::OpenBackup);
    connect(&frame, &CMainFrame::runBackupRequested, this, &CCommands::RunBackup);
    connect(&frame, &CMainFrame::runRestoreRequested, this, &CCommands::RunRestore);
    connect(&frame, &CMainFrame::refreshRequested, this, &CCommands::Refresh);
    connect(&frame, &CMainFrame::backupOptionsRequested, this, &CCommands::BackupOptions);
    connect(&frame, &CMainFrame::restoreOptionsRequested, this, &CCommands::RestoreOptions);
    connect(&frame, &CMainFrame::preferencesRequested, this, &CCommands::Preferences);
    connect(&frame, &CMainFrame::shortcutKeyPressed, this, &CCommands::ShortcutKey);
    frame.SetCloseGuard([this] { return MayCloseWindow(); });
}

void CCommands::StartWorker(std::function<void()> work) {
    if (m_worker) {
        return;  // the running operation's progress dialog keeps the window busy
    }
    // Cleared before the new thread starts, so a stop asked of an earlier run does not end this
    // one.
    m_host.ClearStop();
    // The thread runs the work under RunGuarded, then takes m_workerEnd as its last step, after
    // everything the work wrote.
    m_worker = QThread::create([this, work = std::move(work)] {
        RunGuarded(work);
        std::lock_guard ended(m_workerEnd);
    });
    // With this as context, the handler runs on the GUI thread once the thread has finished.
    // Taking and at once releasing m_workerEnd there pairs with the worker's last lock.
    connect(m_worker, &QThread::finished, this, [this] {
        { std::lock_guard joined(m_workerEnd); }
        m_host.GiveWindowBack();
        m_worker->deleteLater();
        // Cleared before workerFinished is emitted, so WorkerRunning is already false for whoever
        // reacts to it.
        m_worker = nullptr;
        emit workerFinished();
    });
    m_worker->start();
}

// Being noexcept with a catch-all, no exception leaves the thread's function, where it would end
// the program through std::terminate.
void CCommands::RunGuarded(const std::function<void()>& work) noexcept {
    try {
        work();
    } catch (...) {
        // Nothing ends the program from a worker: the operation fails with its line and message,
        // and the window is given back. Closing the dialog may fail in turn (it waits for the GUI
        // thread); the window is then given back as the worker ends (GiveWindowBack).
        ReportOperationFailure("The operation");
        // Both flags are cleared, since the failed work may have set either before throwing. Left
        // set, MayCloseWindow would keep asking about a run that is over.
        m_backupInProgress = false;
        m_restoreInProgress = false;
        try {
            m_host.CloseProgress();
        } catch (...) {
            ReportOperationFailure("Closing the progress dialog");
        }
    }
}

void CCommands::StopWorker() {
    if (!m_worker) {
        return;
    }
    m_host.RequestStop();
    // A local loop keeps handling events, so the window stays alive and the queued finished
    // handler can run and quit it.
    QEventLoop loop;
    connect(this, &CCommands::workerFinished, &loop, &QEventLoop::quit);
    // Checked again before waiting: if the handler has already run, workerFinished was emitted
    // before the connection and the loop would never quit.
    if (m_worker) {
        loop.exec();
    }
}

bool CCommands::MayCloseWindow() {
    QString question;
    // A backup is asked about first; with neither flag set the window closes without a question.
    if (m_backupInProgress) {
        question = QStringLiteral("A backup is running. Do you want to stop it and exit?");
    } else if (m_restoreInProgress) {
        question = QStringLiteral("A restore is running. Do you want to stop it and exit?");
    } else {
        return true;
    }
    if (m_question) {
        return m_question(question);
    }
    return m_host.ShowMessage(question.toStdString(), IEngineHost::Icon::Question,
                              IEngineHost::Buttons::YesNo) == IEngineHost::Answer::Yes;
}

void CCommands::NewBackup() {
    if (!m_worker) {
        m_engine.NewBackup();
    }
}

void CCommands::Refresh() {
    // One run at a time: a refresh while another operation runs would take its progress dialog.
    StartWorker([this] {
        m_host.OpenProgress("Please wait...", IEngineHost::kProgressWait);
        m_host.SetProgressLine("Refresh Local Folders in progress please wait...");
        // The tree is reloaded on the GUI thread, to which widgets belong, while the progress
        // dialog is opened and closed from the worker.
        m_host.RunOnGui([this] { m_frame.LocalTree()->ReloadDrives(); });
        m_host.CloseProgress();
    });
}

void CCommands::BackupOptions() {
    CBackupOptions dialog(&m_frame);
    dialog.exec();
}

void CCommands::RestoreOptions() {
    CRestoreOptions dialog(&m_frame);
    dialog.exec();
}

void CCommands::Preferences() {
    CPreferences dialog(&m_frame);
    dialog.exec();
}

bool CCommands::NotBusyWithBackup() {
    if (m_backupInProgress) {
        QMessageBox::information(
            &m_frame, QStringLiteral("Tarnwick"),
            QStringLiteral("You cannot make settings while backup is running!"));
        return false;
    }
    return true;
}

bool CCommands::NotBusyWithRestore() {
    if (m_restoreInProgress) {
        QMessageBox::information(
            &m_frame, QStringLiteral("Tarnwick"),
            QStringLiteral("You cannot make settings while restore is running!"));
        return false;
    }
    return true;
}

// Only the upper-case letters N, O, B, R and P act; any other letter does nothing. N and O need
// both runs idle, and while a backup runs the backup test fails first, so only one message is
// shown.
void CCommands::ShortcutKey(QChar letter) {
    switch (letter.unicode()) {
        case u'N':
            if (NotBusyWithBackup() && NotBusyWithRestore()) {
                NewBackup();
            }
            break;
        case u'O':
            if (NotBusyWithBackup() && NotBusyWithRestore()) {
                OpenBackup();
            }
            break;
        case u'B':
            if (NotBusyWithBackup()) {
                BackupOptions();
            }
            break;
        case u'R':
            if (NotBusyWithRestore()) {
                RestoreOptions();
            }
            break;
        case u'P':
            Preferences();
            break;
        default:
            break;
    }
}

// Loads on the calling thread, with no worker and no busy check.
void CCommands::LoadNow(const std::string& file) {
    m_engine.LoadBackupFile(file);
}

void CCommands::OpenBackup() {
    if (m_worker) {
        return;
    }
    const QString path = m_openFilePicker(&m_frame, BackupFolderShown());
    if (path.isEmpty()) {
        return;
    }
    if (!HasBackupExtension(path)) {
        QMessageBox::information(
            &m_frame, QStringLiteral("Tarnwick"),
            QStringLiteral("Invalid extension, the file must be an Tarnwick file!"));
        return;
    }
    if (const auto file = m_host.NativeChoice(path)) {
        RunLoad(*file);
    }
}

void CCommands::RunLoad(const std::string& file) {
    StartWorker([this, file] { m_engine.LoadBackupFile(file); });
}

void CCommands::RunBackup() {
    StartWorker([this] {
        // Set inside the worker, so MayCloseWindow asks about a backup only once the worker has
        // started; RunGuarded clears it if the work throws.
        m_backupInProgress = true;
        BackupCounters counters;
        LaunchBackup(
            m_engine,
            [this] {
                std::vector<std::filesystem::path> selection;
                // The selection is filled on the GUI thread and returned after RunOnGui returns;
                // with nothing ticked it stays empty.
                m_host.RunOnGui([&] {
                    if (m_frame.LocalTree()->IsAnyChecked()) {
                        for (const QByteArray& path : m_frame.LocalTree()->BuildSelectionList()) {
                            selection.emplace_back(path.toStdString());
                        }
                    }
                });
                return selection;
            },
            counters);
        m_backupInProgress = false;
    });
}

void CCommands::RunRestore() {
    StartWorker([this] {
        m_restoreInProgress = true;
        bool anythingTicked = false;
        std::vector<int> indexes;
        // The tick test and the indexes come from one call on the GUI thread, so both describe the
        // same state of the tree.
        m_host.RunOnGui([&] {
            anythingTicked = m_frame.LoadedTree()->IsAnyChecked();
            indexes = m_frame.LoadedTree()->GetCheckedItemIndexes();
        });
        if (const auto refusal = CheckRestoreCanStart(m_engine.IsBackupLoaded(), anythingTicked)) {
            m_host.ShowMessage(refusal->message, refusal->icon, IEngineHost::Buttons::Ok);
        } else {
            RestoreCounters counters;
            const int result = m_engine.RestoreItems(indexes, counters);
            m_host.ShowStatus(RestoreStatusCaption(result, counters), RestoreStatusText(counters));
        }
        m_restoreInProgress = false;
    });
}

}  // namespace tkw
