#pragma once

#include <QUrl>
#include <functional>

class QWidget;

namespace tkw {

// Opens an address (a web page, a mail to write, a folder) with the desktop's program for it.
// When no program takes it (no browser, mail program or file manager is installed), shows the
// address, or the folder's path, in a box on `parent` whose text can be selected and copied.
// With TARNWICK_NO_MESSAGE_BOXES=1 the box's text goes to standard error instead.
void OpenOrShowAddress(QWidget* parent, const QUrl& address);

// What OpenOrShowAddress shows: the path of a local file or folder, the mail address of a mail,
// the address itself otherwise.
QString AddressShown(const QUrl& address);

// How addresses are handed to the desktop: true when a program took it. QDesktopServices until
// another is set (tests); returns the previous one. On the GUI thread.
using DesktopOpener = std::function<bool(const QUrl&)>;
DesktopOpener SetDesktopOpener(DesktopOpener opener);

}  // namespace tkw
