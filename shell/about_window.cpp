#include "shell/about_window.h"

#include <QCloseEvent>
#include <QMouseEvent>

#include "shell/site_pages.h"

namespace tarnbrook {
namespace {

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

AboutWindow::AboutWindow(const QString& siteAddress, QWidget* parent)
    : SkinnedWindow(QStringLiteral("About"), QSize(422, 184), parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    closeButton_ = AddTitleButton(105, 106);
    auto* logo = new QLabel(this);
    logo->setPixmap(NamedPicture(QStringLiteral("logo")));
    logo->setGeometry(17, 38, 181, 84);
    AddLabel(QStringLiteral("Tarnbrook 2.0"), 209, 41);
    siteLink_ = LinkLabel(AddLabel(siteAddress, 209, 95),
                          WindowFont(QStringLiteral("MS Sans Serif"), 9.75));
    AddLabel(QStringLiteral("Need more functions?"), 17, 134);
    proLink_ = LinkLabel(AddLabel(QStringLiteral("Try Tarnbrook Pro now!"), 17, 152), font());
    siteLink_->installEventFilter(this);
    proLink_->installEventFilter(this);

    okButton_ = new PictureButton(PictureButton::Mode::Press, this);
    okButton_->SetPictures(Picture(135), Picture(136));
    okButton_->setGeometry(256, 141, 80, 24);
    connect(okButton_, &QAbstractButton::clicked, this, &QWidget::close);
    connect(closeButton_, &QAbstractButton::clicked, this, &QWidget::close);
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == siteLink_) emit sitePageRequested(QString());
        if (watched == proLink_) emit sitePageRequested(QString::fromUtf8(kDownloadPage.data()));
    }
    return SkinnedWindow::eventFilter(watched, event);
}

void AboutWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}

}  // namespace tarnbrook
