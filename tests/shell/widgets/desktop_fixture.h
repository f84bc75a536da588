// The desktop shell over a real server, with a recording desktop and fixed
// addresses, for the windows' tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <memory>

#include "shell/desktop_app.h"
#include "tests/shell/fake_desktop.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook::testing {

class DesktopFixture : public ::testing::Test {
  protected:
    DesktopFixture() {
        ServerOptions options;
        options.programFolder = home_.Path();
        options.siteAddress = "http://site.example";
        shell_ = std::make_unique<DesktopShell>(loop_, desktop_, options, [] {
            return LocalAddresses{{"192.168.0.2", "203.0.113.7"}, "192.168.0.2"};
        });
        shell_->Launch();
    }
    ~DesktopFixture() override {
        shell_.reset();
        // Windows closed with WA_DeleteOnClose go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MainWindow& Main() { return shell_->Main(); }
    // Types a port that was free a moment ago and the share into the boxes.
    void FillBoxes() {
        port_ = FreePort();
        Main().PortEdit()->setText(QString::number(port_));
        Main().FolderEdit()->setText(QString::fromStdString(share_.Path()));
    }

    TempFolder home_;
    TempFolder share_;
    EventLoop loop_;
    FakeDesktop desktop_;
    std::unique_ptr<DesktopShell> shell_;
    int port_ = 0;
};

// True when every opaque pixel of the picture shows on the widget.
inline bool ShowsPicture(QWidget& widget, const QPixmap& picture) {
    const QImage shown = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage wanted = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    if (shown.size() != wanted.size() || wanted.isNull()) return false;
    for (int y = 0; y < wanted.height(); ++y) {
        for (int x = 0; x < wanted.width(); ++x) {
            if (qAlpha(wanted.pixel(x, y)) == 255 && shown.pixel(x, y) != wanted.pixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace tarnbrook::testing
