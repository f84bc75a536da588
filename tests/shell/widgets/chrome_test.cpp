// The painted chrome: frame lines, title bar, background, rounded outline,
// title-bar buttons and the drag strip.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "shell/about_window.h"
#include "tests/shell/widgets/desktop_fixture.h"

namespace tarnbrook {
namespace {

using ChromeTest = testing::DesktopFixture;

// Converts the whole pixmap to an image on each call; only a few pixels are read per test.
QRgb PixelOf(const QPixmap& picture, int x, int y) {
    return picture.toImage().pixel(x, y);
}

TEST_F(ChromeTest, FrameTitleBarAndBackgroundArePaintedWhereTheyBelong) {
    // Grabbing renders the widget itself, so the expected size is the window's fixed 485×195. The
    // frame is two pixels deep: dark outside, light inside, on the left, right and bottom edges.
    const QImage shown = Main().grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(485, 195));
    const struct {
        int x, y;
        QRgb colour;
    } frame[] = {{0, 100, kFrameDark},    {1, 100, kFrameLight},  {484, 100, kFrameDark},
                 {483, 100, kFrameLight}, {100, 194, kFrameDark}, {100, 193, kFrameLight},
                 {1, 194, kFrameDark},    {0, 24, kFrameDark}};
    for (const auto& p : frame) {
        EXPECT_EQ(shown.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    }
    // The title bar's middle piece stretches across; the ends sit at its ends.
    EXPECT_EQ(shown.pixel(100, 12), PixelOf(Picture(102), 7, 12));
    EXPECT_EQ(shown.pixel(0, 12), PixelOf(Picture(101), 0, 12));
    EXPECT_EQ(shown.pixel(484, 12), PixelOf(Picture(103), 7, 12));
    // Below it, the background tile repeats every 50 pixels.
    EXPECT_EQ(shown.pixel(103, 30), PixelOf(Picture(104), 3, 30));
    EXPECT_EQ(shown.pixel(103, 31), PixelOf(Picture(104), 3, 31));
    // The two neighbouring rows differ, so the matches above cannot come from a flat colour.
    EXPECT_NE(PixelOf(Picture(104), 3, 30), PixelOf(Picture(104), 3, 31));  // the stripes
}

TEST_F(ChromeTest, OutlineIsRoundedAtTheCorners) {
    // The three corners checked fall outside the mask. The middles of the four edges, and (3,3)
    // just inside the top-left corner, fall within it.
    const QRegion outline = Main().mask();
    for (const QPoint outside : {QPoint(0, 0), QPoint(484, 0), QPoint(0, 194)}) {
        EXPECT_FALSE(outline.contains(outside)) << outside.x() << "," << outside.y();
    }
    for (const QPoint inside :
         {QPoint(242, 0), QPoint(0, 97), QPoint(484, 97), QPoint(242, 194), QPoint(3, 3)}) {
        EXPECT_TRUE(outline.contains(inside)) << inside.x() << "," << inside.y();
    }
}

TEST_F(ChromeTest, TitleBarButtonsSitAtTheRightEndAndShowTheirHoverPicture) {
    // The buttons are 17×23 and sit right to left with no gap between them: 463, then 446, then
    // 429. This leaves five pixels between the close button and the right edge, since 463 + 17 =
    // 480.
    EXPECT_EQ(Main().TitleButton(1)->geometry(), QRect(463, 0, 17, 23));  // close
    EXPECT_EQ(Main().TitleButton(2)->geometry(), QRect(446, 0, 17, 23));  // minimise
    EXPECT_EQ(Main().TitleButton(0)->geometry(), QRect(429, 0, 17, 23));  // hide to tray
    EXPECT_EQ(Main().Caption()->geometry(), QRect(124, 5, 236, 17));
    EXPECT_EQ(Main().Caption()->text(), "Tarnbrook Pro");
    AboutWindow about;
    EXPECT_EQ(about.CloseButton()->geometry(), QRect(400, 0, 17, 23));

    PictureButton& close = *Main().TitleButton(1);
    EXPECT_TRUE(testing::ShowsPicture(close, Picture(105)));
    // The enter event swaps the close button to hover picture 106, and the leave event restores
    // picture 105.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&close, &enter);
    EXPECT_TRUE(testing::ShowsPicture(close, Picture(106)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&close, &leave);
    EXPECT_TRUE(testing::ShowsPicture(close, Picture(105)));
    EXPECT_EQ(close.cursor().shape(), Qt::PointingHandCursor);
}

// A press carries the left button as both the cause and the held state. A move has no causing
// button but holds the left one. A release holds nothing. The global position is mapped from the
// target widget.
void SendMouse(QWidget* target, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST_F(ChromeTest, DraggingTheTitleBarMovesTheWindowAndNothingElseDoes) {
    MainWindow& main = Main();
    main.move(100, 100);
    // A press at (50,10) followed by a move to (80,30) drags by (30,20), so a window at (100,100)
    // ends at (130,120).
    SendMouse(main.Strip(), QEvent::MouseButtonPress, {50, 10});
    SendMouse(main.Strip(), QEvent::MouseMove, {80, 30});
    SendMouse(main.Strip(), QEvent::MouseButtonRelease, {80, 30});
    EXPECT_EQ(main.pos(), QPoint(130, 120));
    // After the release, movement alone does nothing.
    SendMouse(main.Strip(), QEvent::MouseMove, {90, 40});
    EXPECT_EQ(main.pos(), QPoint(130, 120));
    // A press on the window's body is no drag.
    SendMouse(&main, QEvent::MouseButtonPress, {300, 180});
    SendMouse(&main, QEvent::MouseMove, {320, 190});
    EXPECT_EQ(main.pos(), QPoint(130, 120));
    SendMouse(&main, QEvent::MouseButtonRelease, {320, 190});
}

// While maximised, the same press and move on the strip leave the position as it was.
TEST_F(ChromeTest, DraggingIsIgnoredWhileMaximised) {
    MainWindow& main = Main();
    main.setWindowState(Qt::WindowMaximized);
    const QPoint before = main.pos();
    SendMouse(main.Strip(), QEvent::MouseButtonPress, {50, 10});
    SendMouse(main.Strip(), QEvent::MouseMove, {80, 30});
    EXPECT_EQ(main.pos(), before);
}

}  // namespace
}  // namespace tarnbrook
