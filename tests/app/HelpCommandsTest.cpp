// The Help menu's commands: the help file, the version check against a site served from loopback,
// the web links, the about box and the status-bar prompts.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <memory>
#include <optional>

#include "app/AboutDlg.h"
#include "app/HelpCommands.h"
#include "dialogs/AddressBox.h"
#include "dialogs/PreferencesDialog.h"
#include "shell/logger/Logger.h"
#include "tests/support/TestProfile.h"
#include "ui/MainFrame.h"

namespace tkw {
namespace {

// A web site on a loopback port that serves one document at /tkw/info.txt, answers other paths
// with 404, or (stalled) takes connections and never answers.
class LoopbackSite : public QObject {
public:
    // Listens on a port the system picks on the loopback interface and points the commands at it
    // through the website environment variable, so every fetch in a test reaches this server. A
    // status other than 200 turns even the information path into an error answer, and stalled
    // takes connections but never replies.
    explicit LoopbackSite(QByteArray information, int status = 200, bool stalled = false)
        : m_information(std::move(information)), m_status(status), m_stalled(stalled) {
        // On failure QVERIFY marks the test failed and leaves the constructor at once, so neither
        // the connection handler nor the variable is set.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, &LoopbackSite::Accept);
        // The variable must be set after listen, because the address carries the port the server
        // was given; before that the port is zero.
        qputenv("TARNWICK_WEBSITE", Address().toUtf8());
    }
    // The variable is unset, not restored, so two sites must not overlap in one test; the refusing
    // case sets it again itself after destroying its site.
    ~LoopbackSite() override { qunsetenv("TARNWICK_WEBSITE"); }

    // The base address with no trailing slash, so expected texts are built as Address() plus a
    // path beginning with a slash.
    QString Address() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    // Counts accepted connections, stalled ones included; the version tests expect exactly one per
    // check.
    int Connections() const { return m_connections; }

private:
    // One newConnection signal may stand for several waiting clients, so the loop drains them all.
    // Parenting each socket to the site deletes it with the site, and a stalled site never
    // connects readyRead, so its clients wait until their own timeout.
    void Accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->setParent(this);
            if (!m_stalled) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(socket); });
            }
        }
    }

    // A request may arrive in several pieces, so bytes are gathered per socket and nothing is
    // answered until the blank line that ends the headers has come; any request body is ignored.
    void Answer(QTcpSocket* socket) {
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        // The request line reads method, path and protocol separated by blanks, so the second
        // field is the path; value(1) gives an empty array when there is no blank, which counts as
        // not found.
        const QByteArray path = request.split(' ').value(1);
        const bool found = path == "/tkw/info.txt" && m_status == 200;
        // An error answer still carries a version line far above the program's, so a client that
        // read error bodies would ask about it; the "not found" row expects silence, which shows
        // the status is checked.
        const QByteArray body = found ? m_information : QByteArray("LatestVersion=9.9.9.9\n");
        // For a site made with status 404 the status line becomes "404 Not Found".
        const QByteArray status =
            found ? QByteArray("200 OK") : QByteArray::number(m_status) + QByteArray(" Not Found");
        // Content-Length and Connection: close tell the client where the body ends;
        // disconnectFromHost closes only after the buffered answer has been written.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_information;
    int m_status;
    bool m_stalled;
    int m_connections = 0;
    // Keyed by socket, so each connection gathers its own request; entries live as long as the
    // site.
    std::map<QTcpSocket*, QByteArray> m_requests;
};

// What the commands did: the addresses opened, the messages shown, the questions asked.
struct Outcome {
    QList<QUrl> opened;
    QStringList messages;
    // Appended together with messages, so an icon sits at the same index as its message.
    QList<QMessageBox::Icon> icons;
    QStringList questions;
};

// Replaces how the commands open addresses and show messages, so nothing really opens or appears.
// The question is replaced only when an answer is given: a plain false converts to an answer of
// No, while nullopt leaves the commands' own question in place. The lambdas hold outcome by
// reference, so it must outlive every use of the commands, as it does in each test.
void Observe(CHelpCommands& commands, Outcome& outcome, std::optional<bool> answer) {
    commands.SetUrlOpener([&outcome](const QUrl& url) { outcome.opened.append(url); });
    commands.SetMessenger([&outcome](const QString& text, QMessageBox::Icon icon) {
        outcome.messages.append(text);
        outcome.icons.append(icon);
    });
    if (answer) {
        commands.SetQuestion([&outcome, yes = *answer](const QString& question) {
            outcome.questions.append(question);
            return yes;
        });
    }
}

QString NewerVersionQuestion(const QString& published, const QString& site) {
    return QStringLiteral("You are using version 1.2.0.1 but version ") + published +
           QStringLiteral(" is available! You can as always download the new version at ") + site +
           QStringLiteral("/download.php - do you want to visit this website now ?");
}

// Acts on the about box from a timer, once the box is up and modal.
void WhenAboutBoxIsUp(const std::function<void(QDialog&)>& act) {
    // A zero timer fires only once an event loop runs, which is the modal loop of the about box,
    // so by then the box is the active modal widget. A QVERIFY failure here leaves only the
    // lambda.
    QTimer::singleShot(0, [act] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(about != nullptr);
        act(*about);
    });
}

// Lets message boxes show for the life of the scope, whatever the test environment says.
class MessageBoxesShown {
public:
    // Keeps the value the environment had, for the destructor to put back.
    MessageBoxesShown() : m_was(qgetenv("TARNWICK_NO_MESSAGE_BOXES")) {
        qunsetenv("TARNWICK_NO_MESSAGE_BOXES");
    }
    ~MessageBoxesShown() { qputenv("TARNWICK_NO_MESSAGE_BOXES", m_was); }

private:
    QByteArray m_was;
};

// What each box to copy an address from said and allowed, closed as soon as it is up.
struct AddressBoxes : QObject {
    // A modal box blocks the caller inside its own event loop, so the timer polls every 10 ms from
    // within that loop. Only boxes named AddressBox are recorded and accepted; any other modal box
    // is left alone.
    AddressBoxes() {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->objectName() == QStringLiteral("AddressBox")) {
                texts.append(box->text());
                selectable.append(box->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
                box->accept();
            }
        });
        timer.start(10);
    }
    QTimer timer;
    QStringList texts;
    QList<bool> selectable;
};

}  // namespace

class HelpCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // An empty file is enough; the command only needs it to exist, and opens it as a local file
    // address.
    void helpOpensTheFileBesideTheProgram() {
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("help.chm")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QWidget window;
        CHelpCommands commands(&window);
        Outcome outcome;
        Observe(commands, outcome, false);
        commands.SetProgramFolder(folder.path());
        commands.Help();
        QCOMPARE(outcome.opened, QList<QUrl>{QUrl::fromLocalFile(file.fileName())});
        QVERIFY(outcome.messages.isEmpty());
    }

    // The message must name the full path looked for: the program folder, a slash and the file
    // name.
    void helpWithoutTheFileNamesTheFullPathLookedFor() {
        QTemporaryDir folder;
        QWidget window;
        CHelpCommands commands(&window);
        Outcome outcome;
        Observe(commands, outcome, false);
        commands.SetProgramFolder(folder.path());
        commands.Help();
        QVERIFY(outcome.opened.isEmpty());
        QCOMPARE(outcome.messages,
                 QStringList{QStringLiteral("The ") + folder.path() +
                             QStringLiteral("/help.chm file was not found, reinstalling the "
                                            "application may fix the problem!")});
        QCOMPARE(outcome.icons.value(0), QMessageBox::Critical);
    }

    void versionCheckTellsWhatThePublishedVersionMeans_data() {
        QTest::addColumn<QByteArray>("information");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("newer");  // the published version the question names
        QTest::addColumn<bool>("downloadOpened");

        const QString latest = QStringLiteral("You have already the latest version installed!");
        const int none = QMessageBox::NoIcon;
        QTest::newRow("same") << QByteArray("LatestVersion=1.2.0.1\n") << 200 << true << latest
                              << none << QString() << false;
        QTest::newRow("revision up, Yes")
            << QByteArray("[Tarnwick]\r\nLatestVersion = 1.2.0.2 \r\n") << 200 << true << QString()
            << none << QStringLiteral("1.2.0.2") << true;
        QTest::newRow("revision up, No") << QByteArray("LatestVersion=1.2.0.2") << 200 << false
                                         << QString() << none << QStringLiteral("1.2.0.2") << false;
        QTest::newRow("major up") << QByteArray("LatestVersion=2.0.0.0") << 200 << false
                                  << QString() << none << QStringLiteral("2.0.0.0") << false;
        QTest::newRow("older with a greater build") << QByteArray("LatestVersion=1.1.5.0") << 200
                                                    << true << latest << none << QString() << false;
        QTest::newRow("parts are numbers, not text")
            << QByteArray("LatestVersion=1.10.0.0") << 200 << false << QString() << none
            << QStringLiteral("1.10.0.0") << false;
        QTest::newRow("three parts") << QByteArray("LatestVersion=1.2.0") << 200 << true << latest
                                     << none << QString() << false;
        QTest::newRow("runs of full stops")
            << QByteArray("LatestVersion=.1..2.0...3") << 200 << false << QString() << none
            << QStringLiteral(".1..2.0...3") << false;
        QTest::newRow("two parts")
            << QByteArray("LatestVersion=1.2") << 200 << true
            << QStringLiteral(
                   "The latest version could not be told: the site gives it as "
                   "\"1.2\", which is not a version of the form 1.2.3 or 1.2.3.4!")
            << int(QMessageBox::Critical) << QString() << false;
        QTest::newRow("comments and other keys first")
            << QByteArray(
                   "; LatestVersion=9.0.0.0\n# LatestVersion=9.0.0.0\n[Other]\n"
                   "Latest=9.0.0.0\nLatestVersion=1.0.0.0\nLatestVersion=9.0.0.0\n")
            << 200 << true << latest << none << QString() << false;
        // A missing key or an empty value ends the check with no message, question or address.
        QTest::newRow("no such key") << QByteArray("Version=9.0.0.0\n") << 200 << true << QString()
                                     << none << QString() << false;
        QTest::newRow("empty value") << QByteArray("LatestVersion=  \n") << 200 << true << QString()
                                     << none << QString() << false;
        // An error page is not the information file, whatever it says.
        QTest::newRow("not found")
            << QByteArray() << 404 << true << QString() << none << QString() << false;
    }

    // CheckForNewVersion returns only after the fetch and any message or question, so every check
    // below sees the finished outcome.
    void versionCheckTellsWhatThePublishedVersionMeans() {
        QFETCH(QByteArray, information);
        QFETCH(int, status);
        QFETCH(bool, yes);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QFETCH(QString, newer);
        QFETCH(bool, downloadOpened);

        LoopbackSite site(information, status);
        QWidget window;
        CHelpCommands commands(&window);
        Outcome outcome;
        Observe(commands, outcome, yes);
        commands.CheckForNewVersion();

        QCOMPARE(site.Connections(), 1);
        // An empty message in a row means no message at all, not one empty message.
        QCOMPARE(outcome.messages, message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty()) {
            QCOMPARE(int(outcome.icons.value(0)), icon);
        }
        QCOMPARE(outcome.questions, newer.isEmpty()
                                        ? QStringList()
                                        : QStringList{NewerVersionQuestion(newer, site.Address())});
        QCOMPARE(outcome.opened,
                 downloadOpened
                     ? QList<QUrl>{QUrl(site.Address() + QStringLiteral("/download.php"))}
                     : QList<QUrl>());
    }

    // The test environment is expected to switch message boxes off; with nullopt the program's own
    // question stays in place, and since nobody can answer it, it must count as No and nothing is
    // opened.
    void aQuestionNobodyCanAnswerIsTakenAsNo() {
        QCOMPARE(qgetenv("TARNWICK_NO_MESSAGE_BOXES"), QByteArray("1"));
        LoopbackSite site("LatestVersion=3.0.0.0\n");
        QWidget window;
        CHelpCommands commands(&window);
        Outcome outcome;
        Observe(commands, outcome, std::nullopt);  // the program's own question
        commands.CheckForNewVersion();
        QCOMPARE(site.Connections(), 1);
        QVERIFY(outcome.opened.isEmpty());
    }

    void aSiteThatDoesNotAnswerEndsTheCheckSilently_data() {
        QTest::addColumn<bool>("listening");
        QTest::newRow("stalls") << true;
        QTest::newRow("refuses") << false;
    }

    // A stalled site accepts but never answers, so only the 50 ms fetch timeout ends the check.
    // For a refused connection the site is destroyed to free the port, and the variable is set
    // again because the site's destructor unset it.
    void aSiteThatDoesNotAnswerEndsTheCheckSilently() {
        QFETCH(bool, listening);
        std::unique_ptr<LoopbackSite> site = std::make_unique<LoopbackSite>("", 200, true);
        if (!listening) {
            const QString address = site->Address();
            site.reset();  // the port is free again: the connection is refused
            qputenv("TARNWICK_WEBSITE", address.toUtf8());
        }
        QWidget window;
        CHelpCommands commands(&window);
        commands.SetFetchTimeout(std::chrono::milliseconds(50));
        Outcome outcome;
        Observe(commands, outcome, true);
        // The window's own events go on while the check waits.
        bool eventsRan = false;
        // Fires only if the check runs an event loop while it waits instead of blocking the
        // thread.
        QTimer::singleShot(0, [&eventsRan] { eventsRan = true; });
        commands.CheckForNewVersion();
        qunsetenv("TARNWICK_WEBSITE");

        QVERIFY(eventsRan);
        if (listening) {
            QCOMPARE(site->Connections(), 1);
        }
        QVERIFY(outcome.messages.isEmpty());
        QVERIFY(outcome.questions.isEmpty());
        QVERIFY(outcome.opened.isEmpty());
        // Keeps the real timeout short enough that a dead site does not stall the user for long.
        QVERIFY(CHelpCommands::kFetchTimeout <= std::chrono::seconds(10));
    }

    void feedbackIsAMailToSupportNamingTheProgram() {
        QWidget window;
        CHelpCommands commands(&window);
        Outcome outcome;
        Observe(commands, outcome, false);
        commands.SendFeedback();
        QCOMPARE(outcome.opened.size(), 1);
        // The subject must decode to the program's name and version, and the encoded text must
        // begin with scheme, address and subject, so the subject is a query item and not part of
        // the path.
        const QUrl mail = outcome.opened.first();
        QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
        QCOMPARE(mail.path(), QStringLiteral("support@quorvane-software.example"));
        QCOMPARE(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Tarnwick 1.2.0.1"));
        QVERIFY(mail.toString(QUrl::FullyEncoded)
                    .startsWith(QStringLiteral(
                        "mailto:support@quorvane-software.example?subject=Tarnwick")));
    }

    void theAboutBoxShowsTheProgramAndItsSite() {
        QList<QUrl> opened;
        CAboutDlg about(nullptr, [&opened](const QUrl& url) { opened.append(url); });
        QCOMPARE(about.windowTitle(), QStringLiteral("About Tarnwick"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("AboutText"))->text(),
                 QStringLiteral("Tarnwick, Version 1.2"));
        QVERIFY(!about.findChild<QLabel*>(QStringLiteral("AboutIcon"))->pixmap().isNull());
        auto* link = about.findChild<QLabel*>(QStringLiteral("AboutLink"));
        QVERIFY(link->text().contains(QStringLiteral(">http://www.quorvane-software.example</a>")));
        emit link->linkActivated(QStringLiteral("http://www.quorvane-software.example"));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://www.quorvane-software.example"))});
        QPushButton* ok = nullptr;
        // The OK button is found by its text; it must be the default button so that Return closes
        // the box.
        for (QPushButton* button : about.findChildren<QPushButton*>()) {
            ok = button->text() == QStringLiteral("OK") ? button : ok;
        }
        QVERIFY(ok && ok->isDefault());
    }

    void theAboutBoxClosesWithOkEscapeAndItsCloseBox_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("OK") << QStringLiteral("OK");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("close box") << QStringLiteral("close");
    }

    // About runs the box modally and returns only after it has closed, so the action must run from
    // the timer set up before it.
    void theAboutBoxClosesWithOkEscapeAndItsCloseBox() {
        QFETCH(QString, way);
        QWidget window;
        CHelpCommands commands(&window);
        Outcome outcome;
        Observe(commands, outcome, false);
        bool acted = false;
        WhenAboutBoxIsUp([&](QDialog& about) {
            acted = true;
            if (way == QStringLiteral("OK")) {
                QTest::keyClick(&about, Qt::Key_Return);  // the default button
            } else if (way == QStringLiteral("Escape")) {
                QTest::keyClick(&about, Qt::Key_Escape);
            } else {
                about.close();
            }
        });
        commands.About();  // returns once the box has closed
        QVERIFY(acted);
        QVERIFY(outcome.opened.isEmpty());
    }

    // Clicking Donate must open the download page while the box stays visible and modal; the test
    // then accepts it itself so About can return.
    void donateInTheAboutBoxOpensTheDownloadPageAndKeepsTheBoxOpen() {
        QWidget window;
        CHelpCommands commands(&window);
        Outcome outcome;
        Observe(commands, outcome, false);
        bool stayedOpen = false;
        WhenAboutBoxIsUp([&](QDialog& about) {
            about.findChild<QPushButton*>(QStringLiteral("DonateButton"))->click();
            stayedOpen = about.isVisible() && QApplication::activeModalWidget() == &about;
            about.accept();
        });
        commands.About();
        QVERIFY(stayedOpen);
        QCOMPARE(
            outcome.opened,
            QList<QUrl>{QUrl(QStringLiteral("http://www.quorvane-software.example/download.php"))});
    }

    void theHelpEntriesPromptAndReachTheirCommands_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("opens");
        // A closed loopback port, so the version check ends at once.
        const QString site = QStringLiteral("http://127.0.0.1:1");
        QTest::newRow("help") << QStringLiteral("HelpMenuAction") << QStringLiteral("Display help")
                              << QStringLiteral("help.chm");
        QTest::newRow("toolbar help")
            << QStringLiteral("HelpAction") << QStringLiteral("Display help")
            << QStringLiteral("help.chm");
        QTest::newRow("check") << QStringLiteral("CheckForNewVersionAction")
                               << QStringLiteral("Check For New Versions ...") << QString();
        QTest::newRow("feedback") << QStringLiteral("SendFeedbackAction")
                                  << QStringLiteral("Send a emails to us, report a bug ...")
                                  << QStringLiteral("mailto:support@quorvane-software.example");
        QTest::newRow("website") << QStringLiteral("VisitWebsiteAction")
                                 << QStringLiteral("Open our site") << site;
        QTest::newRow("donate") << QStringLiteral("DonateAction")
                                << QStringLiteral("Donate me some money")
                                << site + QStringLiteral("/download.php");
    }

    // ConnectTo wires the frame's menu and toolbar entries to these commands. The variable is set
    // with a trailing slash, yet the website rows expect the address without it, so the commands
    // drop the slash. Web addresses must match exactly; the others need only begin with the mail
    // address or end with the help file's name.
    void theHelpEntriesPromptAndReachTheirCommands() {
        QFETCH(QString, action);
        QFETCH(QString, prompt);
        QFETCH(QString, opens);
        test::TestProfile profile;
        CMainFrame frame;
        CHelpCommands commands(&frame);
        commands.ConnectTo(frame);
        Outcome outcome;
        Observe(commands, outcome, false);
        QTemporaryDir folder;
        // Creates an empty help file so the Help entries find one and show no message.
        QFile(folder.filePath(QStringLiteral("help.chm"))).open(QIODevice::WriteOnly);
        commands.SetProgramFolder(folder.path());
        commands.SetFetchTimeout(std::chrono::milliseconds(50));
        qputenv("TARNWICK_WEBSITE", "http://127.0.0.1:1/");

        auto* entry = frame.findChild<QAction*>(action);
        QVERIFY(entry != nullptr);
        QVERIFY(entry->isEnabled());
        QCOMPARE(entry->statusTip(), prompt);
        entry->trigger();
        qunsetenv("TARNWICK_WEBSITE");
        if (opens.isEmpty()) {
            QVERIFY(outcome.opened.isEmpty());
        } else {
            QCOMPARE(outcome.opened.size(), 1);
            const QString url = outcome.opened.first().toString();
            QVERIFY2(opens.startsWith(QStringLiteral("http"))
                         ? url == opens
                         : url.startsWith(opens) || url.endsWith(opens),
                     qPrintable(url));
        }
        QVERIFY(outcome.messages.isEmpty());
    }

    void anAddressNoProgramOpensIsShownInABoxToCopy_data() {
        QTest::addColumn<QString>("action");  // a Help entry, or View Logs of the preferences
        QTest::addColumn<QString>("shown");
        QTest::newRow("feedback") << QStringLiteral("SendFeedbackAction")
                                  << QStringLiteral("support@quorvane-software.example");
        QTest::newRow("website") << QStringLiteral("VisitWebsiteAction")
                                 << QStringLiteral("http://www.quorvane-software.example");
        QTest::newRow("donate") << QStringLiteral("DonateAction")
                                << QStringLiteral(
                                       "http://www.quorvane-software.example/download.php");
        QTest::newRow("view logs") << QStringLiteral("ViewLogs") << QStringLiteral("logs");
    }

    // The desktop opener declines the first address and takes the second, so both reach it but
    // only the first is shown in a box, with the address after a blank line and selectable for
    // copying. The logs row expects the native path of the log folder from the set environment.
    void anAddressNoProgramOpensIsShownInABoxToCopy() {
        QFETCH(QString, action);
        QFETCH(QString, shown);
        test::TestProfile profile;
        const std::filesystem::path logs = profile.folder() / "logs";
        if (shown == QStringLiteral("logs")) {
            shown = QString::fromStdString(logs.native());
        }
        // Only the folder is set; the unset clock keeps the real time. The previous environment is
        // put back once both triggers are done.
        const LogEnvironment previousLogs = SetLogEnvironment({logs, {}});
        CMainFrame frame;
        CHelpCommands commands(&frame);
        commands.ConnectTo(frame);
        frame.show();
        QList<QUrl> handed;
        bool desktopTakesIt = false;
        const DesktopOpener previous = SetDesktopOpener([&](const QUrl& url) {
            handed.append(url);
            return desktopTakesIt;
        });
        const auto trigger = [&] {
            if (action == QStringLiteral("ViewLogs")) {
                CPreferences preferences(&frame);
                preferences.show();
                QTest::mouseClick(preferences.findChild<QPushButton*>(action), Qt::LeftButton);
            } else {
                frame.findChild<QAction*>(action)->trigger();
            }
        };
        AddressBoxes boxes;
        {
            // Message boxes are switched on only around the two triggers, so the polling timer
            // sees the real box; the previous setting returns when the scope ends.
            MessageBoxesShown shownBoxes;
            trigger();  // no program takes it
            desktopTakesIt = true;
            trigger();  // one does
        }
        SetDesktopOpener(previous);
        SetLogEnvironment(previousLogs);

        QCOMPARE(handed.size(), 2);
        QCOMPARE(AddressShown(handed.first()), shown);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().endsWith(QStringLiteral("\n\n") + shown),
                 qPrintable(boxes.texts.first()));
        QCOMPARE(boxes.selectable, QList<bool>{true});
    }

    // A key press reaches only an active window, so the test waits until the frame is shown and
    // active before pressing F1, and expects exactly one request.
    void f1AsksForHelp() {
        test::TestProfile profile;
        CMainFrame frame;
        QSignalSpy help(&frame, &CMainFrame::helpRequested);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QTest::keyClick(&frame, Qt::Key_F1);
        QCOMPARE(help.count(), 1);
    }
};

}  // namespace tkw

// QTEST_MAIN creates the application the widgets need; the moc include supplies the meta-object of
// the test class, which is declared in this file.
QTEST_MAIN(tkw::HelpCommandsTest)
#include "HelpCommandsTest.moc"
