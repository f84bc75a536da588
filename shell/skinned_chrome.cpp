/*
 * Draws the program's own window frame with Qt. Pictures are rendered from SVG resources. A
 * SkinnedWindow paints a tiled background, a title bar of three pictures and a two-colour frame,
 * clips itself to rounded corners, and is moved by its DragStrip because it has no system frame.
 * Title buttons are PictureButtons lined up from the right edge. The font helpers size text by
 * points at 96 dpi and shrink a label's font until its text fits, and FitTitle widens message
 * boxes so that a bold title is not cut off.
 */
#include "shell/skinned_chrome.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace tarnbrook {

QPixmap NamedPicture(const QString& name) {
    // A missing or unreadable resource gives a null pixmap, and the painting code below skips null
    // pictures.
    QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(name));
    if (!renderer.isValid()) return {};
    // Rendered at the SVG's own default size onto a transparent pixmap, so the areas it leaves
    // uncovered show what lies beneath.
    QPixmap pixmap(renderer.defaultSize());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

int TitleFitWidth(const QString& title, const QFont& font) {
    // Window managers commonly draw titles in bold: measure the wider one.
    QFont bold = font;
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + kTitleBarRoom;
}

void FitTitle(QWidget& box) {
    const int width = TitleFitWidth(box.windowTitle(), box.font());
    // A message box sets its own fixed size from its layout when shown: a
    // spacer across the layout is what holds it open.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // The spacer goes into a new row below all the others and spans every column, with at
        // least one, so its width holds the whole layout open.
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    } else {
        // Raises the minimum width only when needed and never lowers an existing one.
        box.setMinimumWidth(std::max(box.minimumWidth(), width));
    }
}

QPixmap Picture(int number) {
    return NamedPicture(QString::number(number));
}

QFont WindowFont(const QString& family, double points, bool bold) {
    QFont font;  // the desktop's default sans-serif
    // The family is used only when it is installed, matched without regard to case; otherwise the
    // default font stays, hinted as sans-serif.
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) font.setFamily(family);
    font.setStyleHint(QFont::SansSerif);
    // The size is set in pixels at 96 per inch, whatever the screen: 8.25 pt × 96 / 72 = 11 px,
    // and 9 pt gives 12 px.
    font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    return font;
}

QFont DefaultWindowFont() {
    return WindowFont(QStringLiteral("MS Sans Serif"), 8.25);
}

void FitText(QLabel* label, int width, int leftRoom) {
    const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
    // The label first grows to the left by up to leftRoom, keeping its right edge. With width 100,
    // needed 130 and leftRoom 20, x moves 20 to the left and the width becomes 120.
    const int grow = std::clamp(needed - width, 0, leftRoom);
    label->setGeometry(label->x() - grow, label->y(), width + grow, label->height());
    width += grow;
    QFont font = label->font();
    // The font then shrinks by one pixel while the text is still too wide, but never below 9 px,
    // so text can remain too wide. The loop needs a font sized in pixels, as WindowFont gives.
    while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(label->text()) > width) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    label->setFont(font);
}

ChromePictures ChromePictures::Load() {
    return {Picture(104), Picture(101), Picture(102), Picture(103)};
}

void PaintWindowChrome(QPainter& painter, QSize size, const ChromePictures& pictures) {
    const int w = size.width();
    const int h = size.height();
    const QPixmap& tile = pictures.background;
    // The null check also keeps the loop steps from being zero.
    if (!tile.isNull()) {
        for (int y = 0; y < h; y += tile.height()) {
            for (int x = 0; x < w; x += tile.width()) painter.drawPixmap(x, y, tile);
        }
    }
    const QPixmap& middle = pictures.titleMiddle;
    // The middle picture is stretched across the whole width, and the end pictures are then drawn
    // over its two ends.
    if (!middle.isNull()) painter.drawPixmap(QRect(0, 0, w, middle.height()), middle);
    if (!pictures.titleLeft.isNull()) painter.drawPixmap(0, 0, pictures.titleLeft);
    if (!pictures.titleRight.isNull()) {
        painter.drawPixmap(w - pictures.titleRight.width(), 0, pictures.titleRight);
    }
    // The frame below the title bar: dark outermost, light one pixel in.
    const int top = kTitleBarHeight;
    // The dark left and right columns run from under the title bar to the bottom row.
    painter.fillRect(QRect(0, top, 1, h - top), QColor::fromRgb(kFrameDark));
    painter.fillRect(QRect(w - 1, top, 1, h - top), QColor::fromRgb(kFrameDark));
    painter.fillRect(QRect(1, top, 1, h - top - 1), QColor::fromRgb(kFrameLight));
    painter.fillRect(QRect(w - 2, top, 1, h - top - 1), QColor::fromRgb(kFrameLight));
    // The light lines stop one pixel short, so the dark line stays outermost along the bottom edge
    // and at its corners.
    painter.fillRect(QRect(1, h - 1, w - 1, 1), QColor::fromRgb(kFrameDark));
    painter.fillRect(QRect(1, h - 2, w - 2, 1), QColor::fromRgb(kFrameLight));
}

QRegion RoundedRegion(QSize size) {
    QPainterPath path;
    // The path is one pixel larger than the widget so that its filled polygon still covers the
    // last row and column, with corners of radius 3.
    path.addRoundedRect(QRectF(0, 0, size.width() + 1, size.height() + 1), 3, 3);
    return QRegion(path.toFillPolygon().toPolygon());
}

PictureButton::PictureButton(Mode mode, QWidget* parent) : QAbstractButton(parent), mode_(mode) {
    setCursor(Qt::PointingHandCursor);
    // Clicking a picture button does not take keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void PictureButton::SetPictures(const QPixmap& normal, const QPixmap& other) {
    normal_ = normal;
    other_ = other;
    // The button takes the size of its normal picture.
    resize(normal_.size());
    update();
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // In Press mode the other picture shows while the button is held down, and in Hover mode while
    // the pointer is over it. Without another picture, the normal one is shown.
    const bool other = mode_ == Mode::Press ? isDown() : hovered_;
    painter.drawPixmap(0, 0, other && !other_.isNull() ? other_ : normal_);
}

void PictureButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void PictureButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

DragStrip::DragStrip(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_NoSystemBackground);
}

void DragStrip::mousePressEvent(QMouseEvent* event) {
    dragging_ = true;
    // The press point is kept in strip coordinates, and each move shifts the window by the
    // pointer's offset from it.
    pressed_ = event->position().toPoint();
}

void DragStrip::mouseMoveEvent(QMouseEvent* event) {
    QWidget* w = window();
    // A maximized window is never moved by dragging.
    if (!dragging_ || w->isMaximized()) return;
    w->move(w->pos() + event->position().toPoint() - pressed_);
}

void DragStrip::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

SkinnedWindow::SkinnedWindow(const QString& title, QSize size, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), chrome_(ChromePictures::Load()) {
    setWindowTitle(title);
    setFixedSize(size);
    setFont(DefaultWindowFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    strip_ = new DragStrip(this);
    // The strip covers the whole title bar, so presses there start a drag.
    strip_->setGeometry(0, 0, size.width(), kTitleBarHeight);
    caption_ = new QLabel(QStringLiteral("Tarnbrook Pro"), this);
    caption_->setFont(WindowFont(QStringLiteral("Arial"), 9, true));
    caption_->setAlignment(Qt::AlignCenter);
    // Mouse events pass through the caption to the strip beneath it.
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The caption is 236 px wide and centred horizontally, so a 400 px window places it at x 82.
    caption_->setGeometry((size.width() - 236) / 2, 5, 236, 17);
    // The mask is set here and set again on each resize.
    setMask(RoundedRegion(size));
}

PictureButton* SkinnedWindow::AddTitleButton(int normal, int hover) {
    auto* button = new PictureButton(PictureButton::Mode::Hover, this);
    button->SetPictures(Picture(normal), Picture(hover));
    // This size replaces the picture size that SetPictures set.
    button->resize(17, 23);
    titleButtons_.push_back(button);
    PlaceTitleButtons();
    return button;
}

QLabel* SkinnedWindow::AddLabel(const QString& text, int x, int y) {
    auto* label = new QLabel(text, this);
    label->move(x, y);
    label->adjustSize();
    return label;
}

void SkinnedWindow::PlaceTitleButtons() {
    // Buttons are placed right to left in the order they were added, starting 5 px in from the
    // right edge: in a 400 px window two 17 px buttons land at x 378 and 361.
    int right = width() - 5;
    for (auto* button : titleButtons_) {
        right -= button->width();
        button->move(right, 0);
    }
}

void SkinnedWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintWindowChrome(painter, size(), chrome_);
}

void SkinnedWindow::resizeEvent(QResizeEvent*) {
    // The strip, the buttons and the mask follow the new size, because each was laid out for the
    // old one.
    strip_->setGeometry(0, 0, width(), kTitleBarHeight);
    PlaceTitleButtons();
    setMask(RoundedRegion(size()));
}

}  // namespace tarnbrook
