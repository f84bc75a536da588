// Shows the real windows on the X display (Xvfb in scripts/screenshots.sh)
// and saves what the screen shows of each: the main window stopped and
// running, the About window and the plug-in manager. Nothing opens in a
// browser: the desktop's "open" action is only recorded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>

#include <filesystem>
#include <iostream>

#include "platform/tcp_socket.h"
#include "shell/desktop_app.h"
#include "shell/loop_driver.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace tarnbrook;

// Answers every Desktop call it overrides with a fixed result, so an unattended run never waits on
// a person. AskYesNo says no, ChooseFolder returns an empty string and StartProgram reports
// failure. Messages and would-be opens go only to the error stream.
class QuietDesktop : public Desktop {
  public:
    void ShowMessage(MessageIcon, std::string_view, std::string_view text) override {
        std::cerr << "message: " << text << "\n";
    }
    bool AskYesNo(std::string_view, std::string_view) override { return false; }
    std::string ChooseFolder(std::string_view, std::string_view) override { return ""; }
    void OpenUrl(std::string_view url) override { std::cerr << "would open " << url << "\n"; }
    void OpenFile(const std::string& path) override { std::cerr << "would open " << path << "\n"; }
    bool StartProgram(const std::string&, const std::vector<std::string>&) override {
        return false;
    }
};

// Runs the Qt event loop by hand for about ms milliseconds of wall time, in slices of at most 20
// ms each. This lets windows map and paint, and lets timers and socket work proceed. For example,
// Pump(700) returns after roughly 700 ms, whatever events arrive.
void Pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Grabs the screen area under the window's frame geometry from the root window (id 0) instead of
// rendering the widget. The picture is therefore what the display actually shows there,
// overlapping windows included. The file format follows from the path's extension, and the
// function returns whether the file was written.
bool Save(QWidget& window, const std::string& path) {
    QScreen* screen = window.screen();
    const QRect area = window.frameGeometry();
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const bool saved = shot.save(QString::fromStdString(path));
    std::cout << (saved ? "wrote " : "could not write ") << path << "\n";
    return saved;
}

// One request on loopback, answered while the window's loop runs, so that
// the counters show traffic.
void Visit(int port) {
    // A plain blocking socket. If connect fails, nothing is sent and the socket is only closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const char request[] = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        ::send(fd, request, sizeof request - 1, 0);
        // The reply is never read. Pumping for 800 ms just keeps the window's loop turning while
        // the server handles the request.
        Pump(800);
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tarnbrook_screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    // The trailing slash lets each file name be appended directly.
    const std::string out = std::filesystem::absolute(argv[1]).string() + "/";
    std::filesystem::create_directories(out);

    QApplication app(argc, argv);
    // QApplication must not quit when its last window closes. Events here are pumped by hand, and
    // the About and plug-in manager windows are opened and closed one after another.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(DefaultWindowFont());

    testing::TempFolder home;
    // One file in the share, plus three plug-in folders whose setting.ini files use CRLF lines:
    // Message is enabled, Guestbook is disabled, and Photos has empty StartFile and RunOnce
    // values.
    home.Write("root/notes.txt", "Hello from the share.\n");
    home.Write("Plugins/Message/setting.ini",
               "Enable=True\r\nStartFile=message\r\nReturnFile=include.tbk\r\nRunOnce=False\r\n"
               "DisplayName=Message\r\n");
    home.Write("Plugins/Guestbook/setting.ini",
               "Enable=False\r\nStartFile=guestbook\r\nReturnFile=book.tbk\r\nRunOnce=False\r\n"
               "DisplayName=Guestbook\r\n");
    home.Write("Plugins/Photos/setting.ini",
               "Enable=True\r\nStartFile=\r\nReturnFile=index.html\r\nRunOnce=\r\n"
               "DisplayName=Photo album\r\n");

    // Takes the first port from 18080 up to 18179 that ProbeTcpPort accepts. For example, if 18080
    // and 18081 are refused, port becomes 18082. If none is accepted, the loop stops with port at
    // 18180, and that port is used anyway.
    int port = 18080;
    while (port < 18180 && !ProbeTcpPort(static_cast<std::uint16_t>(port))) ++port;

    EventLoop loop;
    LoopDriver driver(loop);
    QuietDesktop desktop;
    ServerOptions options;
    options.programFolder = home.Path();
    options.siteAddress = "http://tarnbrook.example";
    // Documentation addresses, so that no real address of this machine shows.
    DesktopShell shell(loop, desktop, options, [] {
        return LocalAddresses{{"192.168.0.2", "203.0.113.7"}, "192.168.0.2"};
    });
    shell.Launch();
    // The 1200 ms pause gives the window time to appear and paint; a grab taken earlier would
    // capture whatever was on screen before.
    Pump(1200);
    bool saved = Save(shell.Main(), out + "main-stopped.png");

    // The port is typed into the edit box and StartStop is called as a click would call it. Visit
    // has to come after the start so that its connection reaches the server.
    shell.Main().PortEdit()->setText(QString::number(port));
    shell.Main().StartStop();
    Visit(port);
    Pump(700);
    saved &= Save(shell.Main(), out + "main-running.png");

    shell.Main().UrlList()->showPopup();
    Pump(500);
    {
        QWidget& main = shell.Main();
        // The open list may reach past the window: it is as wide as its widest entry.
        const QRect area = main.frameGeometry()
                               .adjusted(0, 0, 0, 90)
                               .united(shell.Main().UrlList()->view()->window()->frameGeometry());
        // The grabbed area is the main window's frame, extended 90 pixels downward and united with
        // the drop-down list's own top-level window. Like Save, it is taken from the root window.
        const QPixmap shot =
            main.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        saved &= shot.save(QString::fromStdString(out + "main-url-list.png"));
        std::cout << "wrote " << out << "main-url-list.png\n";
    }
    // The list is closed before the next windows open, so it does not appear in their pictures.
    shell.Main().UrlList()->hidePopup();

    shell.ShowAbout();
    Pump(700);
    saved &= Save(*shell.About(), out + "about.png");
    // Each extra window is closed once its picture is taken, so it cannot cover the next window.
    shell.About()->close();

    shell.OpenPluginManager();
    Pump(700);
    saved &= Save(*shell.Manager(), out + "plugin-manager.png");
    shell.Manager()->close();

    shell.Main().close();
    Pump(200);
    // Exits with 0 only if every save succeeded, since each result is and-ed into saved. Otherwise
    // it exits with 1; a wrong argument count exits with 2 earlier.
    return saved ? 0 : 1;
}
