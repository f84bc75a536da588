#include "shell/tray_state.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

// Ticks until the flash timer stops; the pictures shown on the way.
std::vector<TrayPicture> RunOut(TrayFlash& flash) {
    std::vector<TrayPicture> shown;
    bool running = true;
    while (running && shown.size() < 100) {
        running = flash.Tick();
        shown.push_back(flash.Picture());
    }
    return shown;
}

TEST(TrayStateTest, OneFlashAlternatesTenTimesAndEndsOnTheNormalPicture) {
    TrayFlash flash;
    EXPECT_FALSE(flash.Tick());  // idle: the timer is not running
    flash.Flash();
    const auto shown = RunOut(flash);
    ASSERT_EQ(shown.size(), 10u);
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        EXPECT_EQ(shown[i], i % 2 == 0 ? TrayPicture::Alternate : TrayPicture::Normal) << i;
    }
    EXPECT_EQ(shown.back(), TrayPicture::Normal);
    EXPECT_FALSE(flash.Running());
}

TEST(TrayStateTest, AFlashDuringAFlashStartsTheTenTicksAgain) {
    // Start, then end two seconds (four ticks) later: seven seconds in all.
    TrayFlash flash;
    flash.Flash();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(flash.Tick());
    flash.Flash();
    EXPECT_EQ(RunOut(flash).size(), 10u);
    EXPECT_EQ(flash.Picture(), TrayPicture::Normal);
    // Restarted on the alternate picture: still ends on the normal one.
    flash.Flash();
    flash.Tick();
    flash.Flash();
    RunOut(flash);
    EXPECT_EQ(flash.Picture(), TrayPicture::Normal);
}

TEST(TrayStateTest, BalloonOnlyOnTheFirstHide) {
    TrayBalloon balloon;
    EXPECT_TRUE(balloon.TakeFirstHide());
    EXPECT_FALSE(balloon.TakeFirstHide());
    EXPECT_FALSE(balloon.TakeFirstHide());
}

TEST(TrayStateTest, MenuIdsLeadToTheirCommands) {
    const std::pair<int, TrayCommand> cases[] = {
        {1, TrayCommand::Show},
        {2, TrayCommand::Help},
        {3, TrayCommand::About},
        {4, TrayCommand::CheckUpdate},
        {5, TrayCommand::DownloadPlugins},
        {7, TrayCommand::Exit},
        {0, TrayCommand::None},  // dismissed, and the first separator
        {6, TrayCommand::None},  // the second separator
        {8, TrayCommand::None},
        {-1, TrayCommand::None},
    };
    for (const auto& [id, command] : cases) EXPECT_EQ(TrayCommandOf(id), command) << id;
}

}  // namespace
}  // namespace tarnbrook
