/*
 * Hands an address to the desktop through a replaceable opener. When nothing takes it, writes a
 * message naming the address to standard error and then, unless TARNWICK_NO_MESSAGE_BOXES is 1,
 * shows the same message in a modal box whose text can be selected.
 */
#include "dialogs/AddressBox.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <cstdio>

namespace tkw {
namespace {

DesktopOpener& Opener() {
    static DesktopOpener opener;
    return opener;
}

bool HandToDesktop(const QUrl& address) {
    const DesktopOpener& opener = Opener();
    // An empty opener, which is the state until SetDesktopOpener installs one, falls back to
    // QDesktopServices.
    return opener ? opener(address) : QDesktopServices::openUrl(address);
}

}  // namespace

DesktopOpener SetDesktopOpener(DesktopOpener opener) {
    return std::exchange(Opener(), std::move(opener));
}

QString AddressShown(const QUrl& address) {
    if (address.isLocalFile()) {
        return address.toLocalFile();
    }
    if (address.scheme() == QStringLiteral("mailto")) {
        return address.path();
    }
    return address.toString();
}

void OpenOrShowAddress(QWidget* parent, const QUrl& address) {
    if (HandToDesktop(address)) {
        return;
    }
    const QString what = address.isLocalFile() ? QStringLiteral("this folder")
                         : address.scheme() == QStringLiteral("mailto")
                             ? QStringLiteral("a mail to this address")
                             : QStringLiteral("this address");
    const QString text = QStringLiteral("No program on this computer could open ") + what +
                         QStringLiteral(". You can copy it from here:\n\n") + AddressShown(address);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    // The standard-error line above is written in either case; an unset or non-numeric variable
    // reads as 0, and the box is shown.
    if (qEnvironmentVariableIntValue("TARNWICK_NO_MESSAGE_BOXES") == 1) {
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Tarnwick"), text, QMessageBox::Ok,
                    parent);
    box.setObjectName(QStringLiteral("AddressBox"));
    // Plain text keeps an address from being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

}  // namespace tkw
