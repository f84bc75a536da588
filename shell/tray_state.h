// The tray icon's rules: the ten-tick flash on download starts and ends, the
// balloon shown only the first time the window hides, and the menu's items.
#pragma once

#include <array>
#include <string_view>

namespace tarnbrook {

enum class TrayPicture { Normal, Alternate };

class TrayFlash {
  public:
    static constexpr int kTicks = 10;  // of 500 ms: five seconds

    // A download started or ended: the count starts again from 0.
    void Flash() {
        ticks_ = 0;
        running_ = true;
    }
    // One tick of the flash timer: the picture alternates; the tenth tick
    // ends the flash on the normal picture. Returns false once the timer
    // should stop.
    bool Tick();

    bool Running() const { return running_; }
    TrayPicture Picture() const { return picture_; }

  private:
    bool running_ = false;
    int ticks_ = 0;
    TrayPicture picture_ = TrayPicture::Normal;
};

// The balloon tells how to bring the window back, once per run.
class TrayBalloon {
  public:
    // True the first time the window hides to the tray, false afterwards.
    bool TakeFirstHide() { return shown_++ < 1; }

  private:
    int shown_ = 0;
};

inline constexpr std::string_view kTrayTip = "Tarnbrook";
inline constexpr std::string_view kBalloonTitle = "Tarnbrook";
inline constexpr std::string_view kBalloonText =
    "Left click to restore the main window.\r\nRight click to show the menu.";

enum class TrayCommand { None, Show, Help, About, CheckUpdate, DownloadPlugins, Exit };

struct TrayMenuItem {
    int id;
    std::string_view text;  // empty: a separator
    TrayCommand command;
};
inline constexpr std::array<TrayMenuItem, 8> kTrayMenu{{
    {1, "Show", TrayCommand::Show},
    {0, "", TrayCommand::None},
    {2, "Help", TrayCommand::Help},
    {3, "About", TrayCommand::About},
    {4, "Check Update", TrayCommand::CheckUpdate},
    {5, "Download Plugins", TrayCommand::DownloadPlugins},
    {6, "", TrayCommand::None},
    {7, "Exit", TrayCommand::Exit},
}};

// The command behind a menu id; 0 (dismissed), separators and unknown ids do nothing.
TrayCommand TrayCommandOf(int id);

}  // namespace tarnbrook
