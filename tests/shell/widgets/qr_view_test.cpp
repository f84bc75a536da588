// The QR code of the selected URL: what a phone reads from the painted widget
// is the URL, in any theme, and the main window keeps it on the selection.
#include "shell/qr_view.h"

#include <gtest/gtest.h>

#include <QPalette>
#include <QTest>

#include "tests/reach/scripted_router.h"
#include "tests/shell/widgets/desktop_fixture.h"
#include "tests/support/qr_reader.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

// What a reader decodes from the widget as it shows on screen now.
std::optional<std::string> ReadWidget(QWidget& widget) {
    testing::TempFolder folder;
    const std::string file = folder.PathOf("shown.png");
    if (!widget.grab().save(QString::fromStdString(file))) return std::nullopt;
    return testing::ReadQrCode(file);
}

TEST(QrViewTest, PhonesReadTheUrlShown) {
    const char* const urls[] = {
        "http://192.168.0.2:8080",
        "http://[2001:db8::1]:8080",
        "http://a-very-long-host-name-that-a-home-router-hands-out.home.arpa.example.org:8080/",
        "http://my-desktop.local:8080/Holiday%20Photos/",
    };
    QrView view;
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        view.SetUrl(QString::fromUtf8(url));
        ASSERT_TRUE(view.HasCode());
        // Big enough to scan from the screen, whichever version the URL took.
        EXPECT_GE(view.sizeHint().width(), 200);
        EXPECT_EQ(view.sizeHint().width(), view.sizeHint().height());
        view.resize(view.sizeHint());
        EXPECT_EQ(ReadWidget(view), std::optional<std::string>(url));
        EXPECT_EQ(view.toolTip(), QString::fromUtf8(url));
    }
}

TEST(QrViewTest, TheQuietZoneStaysWhiteInADarkTheme) {
    QrView view;
    QPalette dark = view.palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    view.setPalette(dark);
    view.setAutoFillBackground(true);
    view.SetUrl("http://10.0.0.2:8080");
    // Taller than wide: the code stays square, in the middle, on black.
    view.resize(260, 400);
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect code;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != qRgb(0, 0, 0)) code |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_TRUE(code.isValid());
    EXPECT_EQ(code.width(), code.height());
    EXPECT_GE(code.width(), 200);
    EXPECT_EQ(code.center().y(), QRect(0, 0, 260, 400).center().y());
    // The URL's 20 bytes take version 2: 25 modules and 4 of quiet zone on
    // each side, all white.
    const int quiet = code.width() * 4 / 33;
    const QRect inner = code.adjusted(quiet, quiet, -quiet, -quiet);
    for (int y = code.top(); y <= code.bottom(); ++y) {
        for (int x = code.left(); x <= code.right(); ++x) {
            if (!inner.contains(x, y)) {
                ASSERT_EQ(shown.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
            }
        }
    }
    // The finder pattern's corner is dark right inside the quiet zone.
    EXPECT_EQ(shown.pixel(inner.topLeft()), qRgb(0, 0, 0));
    EXPECT_EQ(ReadWidget(view), std::optional<std::string>("http://10.0.0.2:8080"));
}

TEST(QrViewTest, NoUrlOrOneTooLongOrAnActionShowsNoCode) {
    QrView view;
    view.resize(view.sizeHint());
    EXPECT_FALSE(view.HasCode());
    EXPECT_EQ(ReadWidget(view), std::nullopt);
    view.SetUrl("http://h/" + QString(3000, QChar('x')));
    EXPECT_FALSE(view.HasCode());
    EXPECT_EQ(ReadWidget(view), std::nullopt);
    view.SetUrl("http://h/");
    EXPECT_TRUE(view.HasCode());
    view.SetUrl("");
    EXPECT_FALSE(view.HasCode());
    EXPECT_EQ(ReadWidget(view), std::nullopt);
    // Entries of the URL list that run an action are no address to open.
    view.SetUrl("Check my Internet IP address ...");
    EXPECT_FALSE(view.HasCode());
    EXPECT_EQ(ReadWidget(view), std::nullopt);
    view.SetUrl("HTTPS://Example.org/");
    EXPECT_TRUE(view.HasCode());
}

using MainWindowQrTest = testing::DesktopFixture;

TEST_F(MainWindowQrTest, TheToggleShowsTheSelectedUrlBesideTheWindow) {
    // An entry that asks the router asks a scripted one, never the network.
    shell_->State().SetRouter(std::make_unique<testing::ScriptedRouter>(
        std::make_shared<testing::ScriptedRouter::Script>()));
    MainWindow& main = Main();
    EXPECT_FALSE(main.QrButton()->isVisibleTo(&main));
    FillBoxes();
    main.StartStop();
    ASSERT_TRUE(shell_->State().Running());
    ASSERT_TRUE(main.QrButton()->isVisibleTo(&main));
    // The toggle covers no other control and stays inside the window.
    for (QWidget* other : main.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == main.QrButton() || other->isWindow() || !other->isVisibleTo(&main)) continue;
        EXPECT_FALSE(main.QrButton()->geometry().intersects(other->geometry()))
            << other->metaObject()->className() << " " << other->objectName().toStdString();
    }
    EXPECT_TRUE(main.rect().contains(main.QrButton()->geometry()));
    EXPECT_FALSE(main.QrCode()->isVisible());

    main.QrButton()->click();
    QrView& code = *main.QrCode();
    ASSERT_TRUE(code.isVisible());
    EXPECT_TRUE(code.isWindow());
    EXPECT_GE(code.width(), 200);
    const std::string port = std::to_string(port_);
    EXPECT_EQ(ReadWidget(code), std::optional<std::string>("http://192.168.0.2:" + port));

    // A new selection shows at once.
    main.UrlList()->setCurrentIndex(1);
    EXPECT_EQ(ReadWidget(code), std::optional<std::string>("http://203.0.113.7:" + port));
    // Every entry that is an address shows as itself; one that runs an
    // action shows no code.
    for (int i = 0; i < main.UrlList()->count(); ++i) {
        main.UrlList()->setCurrentIndex(i);
        const QString url = main.UrlList()->CurrentUrl();
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(ReadWidget(code),
                  url.startsWith("http") ? std::optional(url.toStdString()) : std::nullopt);
    }

    // Closing the code's window releases the toggle.
    code.close();
    EXPECT_FALSE(main.QrButton()->isChecked());
    main.QrButton()->click();
    EXPECT_TRUE(code.isVisible());
    // Stopping the service takes the code away with the URL list.
    main.StartStop();
    EXPECT_FALSE(code.isVisible());
    EXPECT_FALSE(main.QrButton()->isChecked());
    EXPECT_FALSE(main.QrButton()->isVisibleTo(&main));
}

}  // namespace
}  // namespace tarnbrook
