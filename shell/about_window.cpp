/*
 * Builds the About window on the skinned chrome: the logo, the product name and version, a help
 * link label, and an OK button and a title close button that both close it. The window watches its
 * own help label to emit linkRequested, and it reports every close through closed.
 */
#include "shell/about_window.h"

#include <QCloseEvent>
#include <QMouseEvent>

namespace tarnbrook {
namespace {

// Styles a label as a link with an underlined copy of the font, blue text and a pointing-hand
// cursor, then resizes it to fit. It returns the same label, so the call can wrap AddLabel
// directly.
QLabel* LinkLabel(QLabel* label, const QFont& font) {
    QFont underlined = font;
    underlined.setUnderline(true);
    label->setFont(underlined);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    label->adjustSize();
    return label;
}

}  // namespace

AboutWindow::AboutWindow(QWidget* parent)
    : SkinnedWindow(QStringLiteral("About"), QSize(422, 184), parent) {
    // The window is deleted after each close, so any holder needs a pointer that notices the
    // deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    closeButton_ = AddTitleButton(105, 106);
    auto* logo = new QLabel(this);
    logo->setPixmap(NamedPicture(QStringLiteral("logo")));
    logo->setGeometry(17, 38, 181, 84);
    versionLabel_ = AddLabel(
        QString::fromStdString(std::string(kProductName) + " " + std::string(kProductVersion)), 209,
        41);
    // The help shipped with the program stands where a web site would: it is always there.
    helpLink_ = LinkLabel(AddLabel(QStringLiteral("Tarnbrook Help"), 209, 95),
                          WindowFont(QStringLiteral("MS Sans Serif"), 9.75));
    helpLink_->setToolTip(QStringLiteral("Opens the help shipped with the program"));
    // Without this filter, clicks on the label would never reach eventFilter below.
    helpLink_->installEventFilter(this);

    okButton_ = new PictureButton(PictureButton::Mode::Press, this);
    okButton_->SetPictures(Picture(135), Picture(136));
    okButton_->setGeometry(256, 141, 80, 24);
    connect(okButton_, &QAbstractButton::clicked, this, &QWidget::close);
    connect(closeButton_, &QAbstractButton::clicked, this, &QWidget::close);
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Only a left-button release on the help label counts. The event is not consumed, so it
        // still goes on to the base filter.
        if (watched == helpLink_) emit linkRequested(ProductLink::AboutHelp);
    }
    return SkinnedWindow::eventFilter(watched, event);
}

void AboutWindow::closeEvent(QCloseEvent* event) {
    // Accepting lets the close go ahead; closed follows so the owner can react.
    event->accept();
    emit closed();
}

}  // namespace tarnbrook
