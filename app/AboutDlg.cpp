/*
 * Builds the modal about box: the program's icon, its name and version, a link to the vendor's
 * site, and OK and Donate buttons. The dialog opens no address itself: the link and the Donate
 * button hand their address to the navigate function passed in by the owner, so the owner decides
 * how it is opened.
 */
#include "app/AboutDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "components/utils/FileVersionInfo.h"
#include "shell/VendorAddresses.h"

namespace tkw {
namespace {

QIcon ApplicationIcon() {
    const QIcon own = QApplication::windowIcon();
    // Uses the application's own window icon when one is set, and the 48-pixel icon from the
    // program's resources otherwise.
    return own.isNull() ? QIcon(QStringLiteral(":/icons/backup-48.png")) : own;
}

QString NameAndVersion() {
    return QString::fromStdString(ProgramNameAndVersion());
}

// The dark looks keep the standard dark-blue link colour, which can hardly be read on their
// background; there the link is drawn light blue.
QString LinkTo(const QString& address, const QPalette& palette) {
    // A window colour with a lightness below 128, out of 255, counts as dark.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    const QString style = dark ? QStringLiteral(" style=\"color: #7fb8ff;\"") : QString();
    // The escaped address is both the link target and its visible text; on light looks %2 is
    // empty, so no style attribute is written.
    return QStringLiteral("<a href=\"%1\"%2>%1</a>").arg(address.toHtmlEscaped(), style);
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent, std::function<void(const QUrl&)> navigate)
    : QDialog(parent), m_navigate(std::move(navigate)) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("About Tarnwick"));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("AboutIcon"));
    icon->setPixmap(ApplicationIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);

    auto* name = new QLabel(NameAndVersion(), this);
    name->setObjectName(QStringLiteral("AboutText"));

    const QString site = QString::fromStdString(VendorWebsite());
    auto* link = new QLabel(LinkTo(site, palette()), this);
    link->setObjectName(QStringLiteral("AboutLink"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Activated links go to m_navigate, because the label is not set to open external links
    // itself.
    connect(link, &QLabel::linkActivated, this,
            [this](const QString& address) { m_navigate(QUrl(address)); });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setDefault(true);
    QPushButton* donate =
        buttons->addButton(QStringLiteral("Donate"), QDialogButtonBox::ActionRole);
    donate->setObjectName(QStringLiteral("DonateButton"));
    // Without auto-default, focusing Donate does not make it the default, so Enter keeps
    // triggering OK.
    donate->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(donate, &QPushButton::clicked, this,
            [this] { m_navigate(QUrl(QString::fromStdString(DownloadPage()))); });

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(20, 20, 20, 14);
    layout->setHorizontalSpacing(20);
    layout->setVerticalSpacing(10);
    // The icon spans rows 0 and 1 beside the name and the link. Row 2 stays empty as a gap of at
    // least 8 pixels, and the buttons span both columns below it.
    layout->addWidget(icon, 0, 0, 2, 1);
    layout->addWidget(name, 0, 1);
    layout->addWidget(link, 1, 1);
    layout->setRowMinimumHeight(2, 8);
    layout->addWidget(buttons, 3, 0, 1, 2);
    // The dialog is held at its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace tkw
