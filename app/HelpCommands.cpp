/*
 * Carries out the Help menu's commands for the main window. Each command builds an address or a
 * text and passes it to the opener, messenger or question functions that the constructor sets up
 * and the setters can replace. ConnectTo wires the frame's signals to these slots. The version
 * check fetches an INI text from the vendor and reads its LatestVersion, then compares it with the
 * running program's file version and offers the download page when the published version is newer.
 * The about box gets the same opener, so its link and Donate button open addresses the same way.
 */
#include "app/HelpCommands.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <cerrno>

#include "app/AboutDlg.h"
#include "app/GuiMessages.h"
#include "app/UrlFile.h"
#include "components/utils/FileVersionInfo.h"
#include "components/utils/IniFile.h"
#include "components/utils/ReportError.h"
#include "components/utils/VersionText.h"
#include "dialogs/AddressBox.h"
#include "shell/VendorAddresses.h"
#include "ui/MainFrame.h"

namespace tkw {
namespace {

// The four parts of the running program's file version, as a default-constructed CFileVersionInfo
// reports them.
VersionNumbers InstalledVersion() {
    const CFileVersionInfo version;
    return {version.GetFileVersionMajor(), version.GetFileVersionMinor(),
            version.GetFileVersionBuild(), version.GetFileVersionRevision()};
}

// Joins the four numbers with full stops; for example, {3, 1, 0, 12} gives 3.1.0.12.
QString VersionText(const VersionNumbers& version) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version[0])
        .arg(version[1])
        .arg(version[2])
        .arg(version[3]);
}

// A published version that is not three or four numbers with full stops between them.
QString UnreadableVersionMessage(const std::string& published) {
    return QStringLiteral("The latest version could not be told: the site gives it as \"") +
           QString::fromStdString(published) +
           QStringLiteral("\", which is not a version of the form 1.2.3 or 1.2.3.4!");
}

QUrl Address(const std::string& text) {
    return QUrl(QString::fromStdString(text));
}

}  // namespace

// The default opener and question read m_window, a QPointer, each time they run. The program
// folder defaults to the executable's folder, and SetProgramFolder can change it.
CHelpCommands::CHelpCommands(QWidget* window)
    : QObject(window),
      m_window(window),
      m_open([this](const QUrl& url) { OpenOrShowAddress(m_window, url); }),
      m_message([](const QString& text, QMessageBox::Icon icon) { ShowMessage(text, icon); }),
      m_question([this](const QString& question) {
          return AskYesNo(m_window, question, false, QMessageBox::Warning);
      }),
      m_programFolder(QCoreApplication::applicationDirPath()) {}

void CHelpCommands::ConnectTo(CMainFrame& frame) {
    connect(&frame, &CMainFrame::helpRequested, this, &CHelpCommands::Help);
    connect(&frame, &CMainFrame::checkForNewVersionRequested, this,
            &CHelpCommands::CheckForNewVersion);
    connect(&frame, &CMainFrame::sendFeedbackRequested, this, &CHelpCommands::SendFeedback);
    connect(&frame, &CMainFrame::visitWebsiteRequested, this, &CHelpCommands::VisitWebsite);
    connect(&frame, &CMainFrame::aboutRequested, this, &CHelpCommands::About);
    connect(&frame, &CMainFrame::donateRequested, this, &CHelpCommands::Donate);
}

QString CHelpCommands::HelpFilePath() const {
    return m_programFolder + QStringLiteral("/help.chm");
}

void CHelpCommands::Help() {
    const QString path = HelpFilePath();
    // Only an existing regular file is opened, as a local-file URL; otherwise the message names
    // the full path that was looked for.
    if (QFileInfo(path).isFile()) {
        m_open(QUrl::fromLocalFile(path));
        return;
    }
    m_message(QStringLiteral("The ") + path +
                  QStringLiteral(" file was not found, reinstalling the application may fix the "
                                 "problem!"),
              QMessageBox::Critical);
}

void CHelpCommands::CheckForNewVersion() {
    // The wait keeps the window painting; a second check asked for meanwhile is not started.
    if (m_checking) {
        return;
    }
    // The flag is cleared right after the fetch, whatever the fetch returned, so a failed or
    // timed-out fetch does not block later checks.
    m_checking = true;
    const QString text = GetUrlFileAsText(Address(UpdateInformationAddress()), m_fetchTimeout);
    m_checking = false;

    CIniFile information;
    // The fetched text is read as INI contents; an empty text, as when the site gave no answer,
    // leaves LatestVersion empty.
    information.SetIniFile(text.toStdString());
    const std::string latest = information.GetProfileStringW("LatestVersion");
    CFileVersionInfo program;
    // The executable's version information is read before the empty-answer test, so a failure here
    // is reported with errno even when the site gave no answer.
    if (!program.Open(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString())) {
        ReportError("Cannot get info about exe file !", errno);
        return;
    }
    if (latest.empty()) {
        return;  // the site did not answer or announces nothing
    }
    // SplitVersion gives no value for text that is not three or four dot-separated numbers; the
    // text is then quoted back as published.
    const auto published = SplitVersion(latest);
    if (!published) {
        m_message(UnreadableVersionMessage(latest), QMessageBox::Critical);
        return;
    }
    const VersionNumbers installed = InstalledVersion();
    // When the published version is not newer, as judged by IsNewerVersion, the user is told they
    // already have the latest one.
    if (!IsNewerVersion(*published, installed)) {
        m_message(QStringLiteral("You have already the latest version installed!"),
                  QMessageBox::NoIcon);
        return;
    }
    const QString downloadPage = QString::fromStdString(DownloadPage());
    const QString question =
        QStringLiteral("You are using version ") + VersionText(installed) +
        QStringLiteral(" but version ") + QString::fromStdString(latest) +
        QStringLiteral(" is available! You can as always download the new version at ") +
        downloadPage + QStringLiteral(" - do you want to visit this website now ?");
    // Only a Yes opens the download page; a No does nothing more.
    if (m_question(question)) {
        m_open(QUrl(downloadPage));
    }
}

// Static, because it is built only from the support address and the installed version: a mailto
// URL whose subject is the program's name followed by the dotted version.
QUrl CHelpCommands::FeedbackMailUrl() {
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(QString::fromStdString(SupportAddress()));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
                       QStringLiteral("Tarnwick ") + VersionText(InstalledVersion()));
    mail.setQuery(query);
    return mail;
}

void CHelpCommands::SendFeedback() {
    m_open(FeedbackMailUrl());
}

void CHelpCommands::VisitWebsite() {
    m_open(Address(VendorWebsite()));
}

void CHelpCommands::Donate() {
    m_open(Address(DownloadPage()));
}

void CHelpCommands::About() {
    // Modal, so exec returns only once the box is closed. The box gets a copy of the current
    // opener, so a replaced opener also serves its link and its Donate button.
    CAboutDlg about(m_window, m_open);
    about.exec();
}

}  // namespace tkw
