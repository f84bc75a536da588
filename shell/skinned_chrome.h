// The painted chrome of the borderless windows: tiled background, a title bar
// of three pictures, a two-tone frame, rounded corners, picture buttons and
// the strip by which the window is dragged.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QWidget>

class QPainter;

namespace tarnbrook {

// A picture of the program by number (or name), at its natural size; an
// empty pixmap when it cannot be loaded.
QPixmap Picture(int number);
QPixmap NamedPicture(const QString& name);

// The windows' fonts: the family when the desktop has it, otherwise its
// default sans-serif, at the pixel size the points give at 96 dots per inch.
QFont WindowFont(const QString& family, double points, bool bold = false);
QFont DefaultWindowFont();  // "MS Sans Serif" 8.25 pt
// Gives the label the width; when its text is wider with the fallback font,
// the label first grows to the left by up to leftRoom pixels (keeping its
// right edge), then takes a smaller size (down to 9 pixels) until it fits.
void FitText(QLabel* label, int width, int leftRoom = 0);

// The flags of the program's dialogs: a title and a close button, fixed
// size, never a minimise or maximise button.
inline constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
// Room the window manager's buttons and frame take beside a title.
inline constexpr int kTitleBarRoom = 120;
// The least width at which a dialog shows its whole title.
int TitleFitWidth(const QString& title, const QFont& font);
// Widens a message box, whose width otherwise follows its text alone, so
// that its title is not cut short.
void FitTitle(QWidget& box);

inline constexpr int kTitleBarHeight = 24;
inline constexpr QRgb kFrameDark = 0xFF767477;   // RGB(118,116,119)
inline constexpr QRgb kFrameLight = 0xFFB3B3B3;  // RGB(179,179,179)

struct ChromePictures {
    QPixmap background;   // 104
    QPixmap titleLeft;    // 101
    QPixmap titleMiddle;  // 102
    QPixmap titleRight;   // 103
    static ChromePictures Load();
};

// Background tiles, title bar and frame over a window of the given size.
void PaintWindowChrome(QPainter& painter, QSize size, const ChromePictures& pictures);
// The window's outline: a rounded rectangle from (0, 0) to (w + 1, h + 1)
// with corners of a 6 x 6 ellipse.
QRegion RoundedRegion(QSize size);

// A button drawn from two pictures: the other one shows while it is pressed
// (Mode::Press) or while the pointer is over it (Mode::Hover).
class PictureButton : public QAbstractButton {
    Q_OBJECT
  public:
    enum class Mode { Press, Hover };
    PictureButton(Mode mode, QWidget* parent);
    void SetPictures(const QPixmap& normal, const QPixmap& other);
    bool Hovered() const { return hovered_; }
    QSize sizeHint() const override { return normal_.size(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    Mode mode_;
    QPixmap normal_;
    QPixmap other_;
    bool hovered_ = false;
};

// The invisible strip over the title bar: pressing and moving on it moves
// the window, unless the window is maximised.
class DragStrip : public QWidget {
    Q_OBJECT
  public:
    explicit DragStrip(QWidget* window);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool dragging_ = false;
    QPoint pressed_;  // pointer position at the press, in window units
};

// A borderless window of fixed size with the painted chrome, its caption
// and its title-bar buttons at the right end, the close button last.
class SkinnedWindow : public QWidget {
    Q_OBJECT
  public:
    SkinnedWindow(const QString& title, QSize size, QWidget* parent = nullptr);

    QLabel* Caption() const { return caption_; }
    DragStrip* Strip() const { return strip_; }

  protected:
    // Adds a title-bar button; buttons are placed from the right, the first
    // added rightmost.
    PictureButton* AddTitleButton(int normal, int hover);
    // A transparent black label at x, y.
    QLabel* AddLabel(const QString& text, int x, int y);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void PlaceTitleButtons();

  private:
    ChromePictures chrome_;
    QLabel* caption_;
    DragStrip* strip_;
    std::vector<PictureButton*> titleButtons_;
};

}  // namespace tarnbrook
