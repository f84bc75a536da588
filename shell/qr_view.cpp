#include "shell/qr_view.h"

#include <QCloseEvent>
#include <QPainter>

#include <algorithm>

namespace tarnbrook {
namespace {

// Phones read a code of this size on a laptop's screen from arm's length.
constexpr int kLeastCodePixels = 200;

// Only what a phone can open becomes a code: an entry of the URL list may
// name an action instead.
bool IsWebUrl(const QString& text) {
    return text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
}

}  // namespace

QrView::QrView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

void QrView::SetUrl(const QString& url) {
    if (url == url_) return;
    url_ = url;
    const QByteArray bytes = url.toUtf8();
    matrix_ =
        IsWebUrl(url)
            ? EncodeQr(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))
            : std::nullopt;
    setToolTip(url);
    // A longer URL takes more modules: a window of its own grows with them.
    if (isWindow()) resize(sizeHint());
    updateGeometry();
    update();
}

int QrView::SideModules() const {
    return matrix_ ? matrix_->size + 2 * kQrQuietZone : 0;
}

QSize QrView::sizeHint() const {
    // Whole pixels per module keep every module the same size on screen; the
    // smallest code (version 1) is measured like the others.
    const int modules = matrix_ ? SideModules() : 21 + 2 * kQrQuietZone;
    const int perModule = (kLeastCodePixels + modules - 1) / modules;
    return {modules * perModule, modules * perModule};
}

void QrView::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit closed();
}

void QrView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!matrix_) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         IsWebUrl(url_) ? QStringLiteral("This URL is too long for a QR code.")
                                        : QStringLiteral("No URL selected."));
        return;
    }
    const int modules = SideModules();
    const int perModule = std::max(1, std::min(width(), height()) / modules);
    const int side = modules * perModule;
    const QPoint origin((width() - side) / 2, (height() - side) / 2);
    // The quiet zone is part of the code: white even in a dark theme, where
    // a reader would otherwise see no edge.
    painter.fillRect(QRect(origin, QSize(side, side)), Qt::white);
    const int quiet = kQrQuietZone * perModule;
    for (int y = 0; y < matrix_->size; ++y) {
        for (int x = 0; x < matrix_->size; ++x) {
            if (matrix_->Dark(x, y)) {
                painter.fillRect(origin.x() + quiet + x * perModule,
                                 origin.y() + quiet + y * perModule, perModule, perModule,
                                 Qt::black);
            }
        }
    }
}

}  // namespace tarnbrook
