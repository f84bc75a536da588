/*
 * Builds the message plug-in's About dialog and runs it as a program of its own. The constructor
 * lays out an information icon, the bold caption line, a link to the help page and a Close button,
 * then fixes the dialog's size to its layout. RunMessageAbout creates the QApplication, centres
 * the dialog on the primary screen and blocks in exec() until it closes.
 */
#include "message/about_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnbrook {

MessageAboutWindow::MessageAboutWindow(const std::string& helpPath, QWidget* parent)
    // A dialog's buttons: title and close only, no minimise or maximise.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("messageAboutWindow");
    setWindowTitle(kAboutCaption);

    // The icon is the style's standard information icon at 32 x 32 pixels, aligned to the top so
    // it stays level with the caption line.
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* titleLabel = new QLabel(kAboutLine, this);  // LabelTitle
    titleLabel->setObjectName("titleLabel");
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    // fromLocalFile turns the path into a file URL, and FullyEncoded percent-encodes characters
    // such as blanks, so the href holds a single unbroken address.
    const QString address =
        QUrl::fromLocalFile(QString::fromStdString(helpPath)).toString(QUrl::FullyEncoded);
    auto* siteLink = new QLabel(  // LabelLink
        QString("<a href=\"%1\">Plug-ins help</a>").arg(address.toHtmlEscaped()), this);
    // The tooltip shows the plain path, not the encoded URL.
    siteLink->setToolTip(QString::fromStdString(helpPath));
    siteLink->setObjectName("siteLink");
    siteLink->setTextFormat(Qt::RichText);
    siteLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The desktop's default handler opens the page.
    siteLink->setOpenExternalLinks(true);
    auto* closeButton = new QPushButton("&Close", this);  // BtnClose
    closeButton->setObjectName("closeButton");
    // As the default button, Close also answers Enter.
    closeButton->setDefault(true);
    // accept() ends the exec() loop in RunMessageAbout.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);

    closeButton->setMinimumWidth(88);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(titleLabel);
    texts->addWidget(siteLink);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(8);
    top->addLayout(texts, 1);
    top->addSpacing(40);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // SetFixedSize keeps the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Creates its own QApplication, so it may only run where none exists yet; it returns 0 however the
// dialog is closed.
int RunMessageAbout(int argc, char** argv, const std::string& helpPath) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Message");
    MessageAboutWindow about(helpPath);
    // The size is settled before centring so that rect() gives the final size.
    about.adjustSize();
    // Without a primary screen the dialog keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        about.move(screen->availableGeometry().center() - about.rect().center());
    }
    about.exec();
    return 0;
}

}  // namespace tarnbrook
