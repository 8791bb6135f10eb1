/*
 * Builds the preferences dialog, which reads the log and prompt settings from the profile when
 * constructed and writes them only in accept, so Cancel stores nothing. The View Logs button
 * creates the log folder when nothing exists at its path and hands it to the folder opener, which
 * is the desktop unless the caller passed an opener of its own.
 */
#include "dialogs/PreferencesDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <system_error>

#include "dialogs/AddressBox.h"
#include "dialogs/DialogButtons.h"
#include "shell/logger/Logger.h"
#include "shell/profile/ProfileKeys.h"

namespace tkw {

namespace {

// Used when no FolderOpener was given; a failed open ends in OpenOrShowAddress's box on parent.
void OpenInDesktop(QWidget* parent, const std::filesystem::path& folder) {
    // The folder's own bytes, whatever their encoding.
    OpenOrShowAddress(parent, QUrl::fromLocalFile(QFile::decodeName(folder.c_str())));
}

}  // namespace

// An empty opener is replaced by one that opens the folder on the desktop with this dialog as the
// box's parent; the lambda holds this, so it is valid only while the dialog lives.
CPreferences::CPreferences(QWidget* parent, FolderOpener opener)
    : QDialog(parent),
      m_opener(opener ? std::move(opener)
                      : FolderOpener([this](const std::filesystem::path& folder) {
                            OpenInDesktop(this, folder);
                        })) {
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(QStringLiteral("Preferences"));

    auto* logs = new QGroupBox(QStringLiteral("Logs"), this);
    m_createLogFile = NamedButton<QCheckBox>(QStringLiteral("Create log file"),
                                             QStringLiteral("CreateLogFile"), logs);
    auto* viewLogs = new QPushButton(QStringLiteral("View Logs"), logs);
    viewLogs->setObjectName(QStringLiteral("ViewLogs"));
    // With auto-default off, pressing Enter while this button has focus does not open the logs.
    viewLogs->setAutoDefault(false);
    connect(viewLogs, &QPushButton::clicked, this, &CPreferences::ViewLogs);
    auto* logsLayout = new QHBoxLayout(logs);
    logsLayout->addWidget(m_createLogFile);
    logsLayout->addStretch();
    logsLayout->addWidget(viewLogs);

    auto* backup = new QGroupBox(QStringLiteral("Actions to take when user run backup"), this);
    m_askBackupOptions = NamedButton<QCheckBox>(QStringLiteral("Ask for backup options"),
                                                QStringLiteral("AskBackupOptions"), backup);
    (new QVBoxLayout(backup))->addWidget(m_askBackupOptions);

    auto* restore = new QGroupBox(QStringLiteral("Actions to take when user run restore"), this);
    m_askRestoreOptions = NamedButton<QCheckBox>(QStringLiteral("Ask for restore options"),
                                                 QStringLiteral("AskRestoreOptions"), restore);
    (new QVBoxLayout(restore))->addWidget(m_askRestoreOptions);

    QDialogButtonBox* buttons = OkCancelButtons(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logs);
    layout->addWidget(backup);
    layout->addWidget(restore);
    layout->addWidget(buttons);
    setMinimumWidth(320);

    // The prompts' keys say "don't show", the boxes say "ask": one is the other inverted.
    m_createLogFile->setChecked(GetProfileInt(profile::kCreateLogFile) == 1);
    m_askBackupOptions->setChecked(GetProfileInt(profile::kBackupPromptDontShowAgain) == 0);
    m_askRestoreOptions->setChecked(GetProfileInt(profile::kRestorePromptDontShowAgain) == 0);
}

void CPreferences::accept() {
    WriteProfileInt(profile::kCreateLogFile, m_createLogFile->isChecked() ? 1 : 0);
    // A ticked ask box stores 0 in the don't-show key, and a clear one stores 1.
    WriteProfileInt(profile::kBackupPromptDontShowAgain, m_askBackupOptions->isChecked() ? 0 : 1);
    WriteProfileInt(profile::kRestorePromptDontShowAgain, m_askRestoreOptions->isChecked() ? 0 : 1);
    QDialog::accept();
}

void CPreferences::ViewLogs() {
    const std::filesystem::path folder = GetLogFolder();
    std::error_code error;
    // Something already there (even a file) is left alone; the browser shows what it is.
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) {
        CreateLogFolder(folder);
    }
    m_opener(folder);
}

}  // namespace tkw
