// Pictures of Gullwatch's window for a look by eye: each tab with messages
// (one of them in Chinese) and the message plug-in's About window, as PNG
// files. scripts/gullwatch_screenshots.sh seeds the day logs and runs this
// under Xvfb.
//
//   gullwatch_screenshots MONITOR_FOLDER OUTPUT_FOLDER
#include <stdlib.h>

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>

#include "channel/message_channel.h"
#include "message/about_window.h"
#include "message/message_request.h"
#include "monitor/monitor_icon.h"
#include "monitor/monitor_window.h"

namespace {

using namespace std::chrono_literals;

// Discards balloons and sounds, so taking pictures raises no notices on the desktop.
class SilentNotices : public tarnbrook::MonitorNotices {
  public:
    void ShowBalloon(const tarnbrook::Balloon&) override {}
    void PlayNewMailSound() override {}
};

// Returns today's local date with the given clock time, so the messages are logged under the
// current day. The fields are set directly without normalising, so the values must already be in
// range.
std::tm Today(int hour, int minute, int second) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    return local;
}

// The 150 ms wait lets pending paint and layout events run before grab. Success prints the path on
// stdout, and failure is reported on stderr and returned as false.
bool Save(QWidget& widget, const QString& folder, const char* name) {
    QTest::qWait(150);
    const QString path = folder + "/" + name;
    if (!widget.grab().save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    return true;
}

}  // namespace

// Exits with 2 on a usage error, and with 1 when the channel cannot be set up or any picture
// fails.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gullwatch_screenshots MONITOR_FOLDER OUTPUT_FOLDER\n";
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(tarnbrook::MonitorIcon());
    // A trailing slash is added because the folders are used as path prefixes, as in the tests.
    const std::string folder = std::string(argv[1]) + "/";
    const QString output = QString::fromLocal8Bit(argv[2]);

    // A channel of its own, so that no running monitor takes the messages.
    char channelTemplate[] = "/tmp/gullwatch-shots.XXXXXX";
    // mkdtemp rewrites the trailing X's in place, so channelTemplate then holds the created
    // folder's path, which is later removed.
    if (!::mkdtemp(channelTemplate)) return 1;
    const std::string channelFolder = std::string(channelTemplate) + "/";

    tarnbrook::MonitorWindowState state(folder, channelFolder);
    state.Start();
    SilentNotices notices;
    tarnbrook::MonitorWindow window(state, notices);
    window.Start();
    // The window starts hidden, so it is shown before grab.
    window.ShowFromTray();

    const tarnbrook::MessageRecord messages[] = {
        {"Ann Carter", "Hello! Are the holiday photos up yet? I could not find the folder."},
        {"Bob",
         "Thanks for the files.\r\nThe second archive was broken, could you upload it "
         "again?\r\nBob"},
        {"\xE5\xBC\xA0\xE4\xBC\x9F",  // 张伟
         "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE6\x88\x91\xE6\x83\xB3\xE4\xB8\x8B\xE8\xBD\xBD"
         "\xE4\xB8\x8A\xE5\x91\xA8\xE7\x9A\x84\xE7\x85\xA7\xE7\x89\x87\xE3\x80\x82\xE8\xB0\xA2"
         "\xE8\xB0\xA2\xEF\xBC\x81\r\nZhang Wei"},  // 你好，我想下载上周的照片。谢谢！
    };
    // The first message is stamped at second 17, then 34, then 51, because the += runs before each
    // call. Each record is handed over and polled at once, so the channel never holds two.
    int second = 0;
    for (const auto& message : messages) {
        tarnbrook::ClassFileMap writer(channelFolder);
        if (!writer.Create(tarnbrook::kChannelName) ||
            !tarnbrook::HandOverMessage(writer, message, 1s)) {
            std::cerr << "cannot write the channel\n";
            return 1;
        }
        window.PollChannelAt(Today(14, 2, second += 17));
    }
    bool saved = Save(window, output, "gullwatch-new-messages.png");

    // The controls are found by their object names, and the tab index equals the MonitorTab value.
    auto* tabs = window.findChild<QTabWidget*>("tabs");
    tabs->setCurrentIndex(static_cast<int>(tarnbrook::MonitorTab::History));
    auto* days = window.findChild<QListWidget*>("daysList");
    // A day is clicked only if logs were seeded, so an empty folder still gives a picture.
    if (days->count() > 0) {
        QTest::mouseClick(days->viewport(), Qt::LeftButton, {},
                          days->visualItemRect(days->item(0)).center());
    }
    auto* history = window.findChild<QTableWidget*>("historyList");
    QHeaderView* header = history->horizontalHeader();
    // Clicking the first header section sorts by time, newest first on the first click.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
    // Clicking a second row fills the name, time and message boxes for the picture.
    if (history->rowCount() > 1) {
        QTest::mouseClick(history->viewport(), Qt::LeftButton, {},
                          history->visualRect(history->model()->index(1, 1)).center());
    }
    // Save is called before the && test, so every picture is attempted even after an earlier
    // failure.
    saved = Save(window, output, "gullwatch-history.png") && saved;

    tabs->setCurrentIndex(static_cast<int>(tarnbrook::MonitorTab::Options));
    saved = Save(window, output, "gullwatch-options.png") && saved;

    // The About window is built from the help path under a fixed install prefix.
    tarnbrook::MessageAboutWindow about(tarnbrook::MessageHelpPath("/opt/tarnbrook/Plugins/Message/"));
    about.show();
    saved = Save(about, output, "message-about.png") && saved;

    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing or changing the exit status.
    std::filesystem::remove_all(channelTemplate, ignored);
    return saved ? 0 : 1;
}
