// The program's dialogs: no minimise or maximise button, and a message box
// wide enough for its whole title.
#include <gtest/gtest.h>

#include <QMessageBox>

#include "shell/plugin_manager_window.h"
#include "shell/skinned_chrome.h"
#include "tests/shell/fake_desktop.h"

namespace tarnbrook {
namespace {

TEST(DialogsTest, ThePluginManagerHasNoMaximiseOrMinimiseButton) {
    testing::FakeDesktop desktop;
    PluginManagerState state(desktop, "/nowhere/", {});
    PluginManagerWindow window(state);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    // A fixed size leaves the window manager nothing to maximise.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

TEST(DialogsTest, AShortMessageBoxStillShowsItsWholeTitle) {
    for (const char* title : {"Tarnbrook", "Install a new plugin"}) {
        QMessageBox box(QMessageBox::Information, title, "Applied.", QMessageBox::Ok);
        FitTitle(box);
        box.show();
        EXPECT_GE(box.width(), TitleFitWidth(title, box.font())) << title;
        box.hide();
    }
    // A wider title needs a wider box.
    const QFont font;
    EXPECT_GT(TitleFitWidth("Install a new plugin", font), TitleFitWidth("Tarnbrook", font));
}

}  // namespace
}  // namespace tarnbrook
