#include "message/about_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnbrook {

MessageAboutWindow::MessageAboutWindow(std::string_view siteAddress, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("FormAbout");
    setWindowTitle(kAboutCaption);

    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    picture->setAlignment(Qt::AlignTop);
    auto* line = new QLabel(kAboutLine, this);
    line->setObjectName("LabelTitle");
    QFont bold = line->font();
    bold.setBold(true);
    line->setFont(bold);
    const QString address =
        QString::fromUtf8(siteAddress.data(), static_cast<qsizetype>(siteAddress.size()));
    auto* link = new QLabel(
        QString("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), address.toHtmlEscaped()),
        this);
    link->setObjectName("LabelLink");
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The desktop's default handler opens the site.
    link->setOpenExternalLinks(true);
    auto* close = new QPushButton("&Close", this);
    close->setObjectName("BtnClose");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    close->setMinimumWidth(88);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(line);
    texts->addWidget(link);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(8);
    top->addLayout(texts, 1);
    top->addSpacing(40);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int RunMessageAbout(int argc, char** argv, std::string_view siteAddress) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Message");
    MessageAboutWindow about(siteAddress);
    about.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        about.move(screen->availableGeometry().center() - about.rect().center());
    }
    about.exec();
    return 0;
}

}  // namespace tarnbrook
