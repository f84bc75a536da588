/*
 * Tests MonitorWindow as a real Qt widget over a MonitorWindowState on temporary folders.
 * RecordingNotices counts balloons and sounds, and a stub exit question counts asks and returns a
 * chosen answer. Helpers find controls by object name and drive them with QTest mouse clicks at
 * computed positions, while PollChannelAt stands in for the poll timer with a fixed time. The
 * tests cover layout and tabs, message arrival and notices, the option boxes and message.cfg,
 * history days and sorting, hiding and showing with and without a tray, the exit and unload paths,
 * the tray menu, the name font and the snapshot.
 */
#include "monitor/monitor_window.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "channel/message_channel.h"
#include "monitor/monitor_tray.h"
#include "platform/atomic_file.h"
#include "tests/support/local_time.h"
#include "tests/support/result_printing.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

using testing::At;

// Stores each balloon and counts sounds so the tests can check what would have been shown or
// played.
class RecordingNotices : public MonitorNotices {
  public:
    void ShowBalloon(const Balloon& balloon) override { balloons.push_back(balloon); }
    void PlayNewMailSound() override { ++sounds; }

    std::vector<Balloon> balloons;
    int sounds = 0;
};

class MonitorWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime_ = temp_.MakeFolder("runtime") + "/";
        folder_ = temp_.MakeFolder("Message") + "/";
    }

    // The window over the folder as it is now, started as the program does.
    MonitorWindow& Open() {
        // The window holds a reference to the state. state_ is declared before window_, so the
        // window is destroyed first.
        state_ = std::make_unique<MonitorWindowState>(folder_, runtime_);
        state_->Start();
        window_ = std::make_unique<MonitorWindow>(*state_, notices_);
        // Counts each exit question and answers with answerYes_, which is false until a test sets
        // it.
        window_->SetExitQuestion([this] {
            ++questions_;
            return answerYes_;
        });
        window_->Start();
        return *window_;
    }

    void Send(const std::string& name, const std::string& message) {
        ClassFileMap writer(runtime_);
        ASSERT_TRUE(writer.Create(kChannelName));
        ASSERT_TRUE(HandOverMessage(writer, {name, message}, 1s));
    }

    template <typename T>
    T* Control(const char* name) {
        // Controls are looked up by object name, and a missing one is reported with that name.
        T* control = window_->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    void ClickTab(int index) {
        QTabBar* bar = Control<QTabWidget>("tabs")->tabBar();
        // Clicks the centre of the tab's rectangle in tab-bar coordinates, as a user would.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    // Which of the tab strip's controls are shown (the window itself hidden).
    TabControls Shown() {
        // isHidden is used because isVisible is false for every child while the window itself is
        // hidden.
        return {!Control<QWidget>("newMessagesList")->isHidden(),
                !Control<QWidget>("daysList")->isHidden(),
                !Control<QWidget>("historyList")->isHidden(),
                !Control<QWidget>("optionsPanel")->isHidden()};
    }

    std::vector<std::string> Column(const char* list, int column) {
        auto* table = Control<QTableWidget>(list);
        std::vector<std::string> texts;
        for (int row = 0; row < table->rowCount(); ++row) {
            // Reads one column's texts from the top row down.
            texts.push_back(table->item(row, column)->text().toStdString());
        }
        return texts;
    }

    void ClickRow(const char* list, int row) {
        auto* table = Control<QTableWidget>(list);
        // Clicks the middle (name) cell. With SelectRows any cell selects the whole row.
        const QRect cell = table->visualRect(table->model()->index(row, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }

    void ClickHeader(int column) {
        QHeaderView* header = Control<QTableWidget>("historyList")->horizontalHeader();
        // The x position is the middle of the section in viewport coordinates, so scrolling or
        // resizing of earlier sections is taken into account.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }

    void ClickDay(int row) {
        auto* list = Control<QListWidget>("daysList");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }

    TempFolder temp_;
    std::string runtime_;
    std::string folder_;
    RecordingNotices notices_;
    std::unique_ptr<MonitorWindowState> state_;
    std::unique_ptr<MonitorWindow> window_;
    int questions_ = 0;
    bool answerYes_ = false;
};

// The window starts hidden, at a fixed size with minimum equal to maximum, and has a minimise
// button but no maximise button.
TEST_F(MonitorWindowTest, StartsHiddenWithTheControlsOfTheFirstTabInPlace) {
    MonitorWindow& window = Open();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Gullwatch for Tarnbrook Pro");
    EXPECT_EQ(window.minimumSize(), QSize(629, 455));
    EXPECT_EQ(window.maximumSize(), QSize(629, 455));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);

    // Each place is relative to its parent, which is why the two check boxes inside the options
    // panel have small offsets.
    const std::map<std::string, QRect> places = {
        {"tabs", {3, 9, 623, 266}},
        {"newMessagesList", {9, 36, 612, 231}},
        {"historyList", {170, 36, 451, 231}},
        {"daysList", {10, 38, 156, 228}},
        {"optionsPanel", {11, 38, 608, 227}},
        {"nameBox", {66, 280, 210, 21}},
        {"timeLabel", {328, 280, 56, 21}},
        {"messageText", {66, 305, 470, 143}},
        {"exitButton", {545, 420, 76, 23}},
        {"playSoundBox", {12, 13, 180, 18}},
        {"showBalloonBox", {12, 39, 180, 18}},
    };
    for (const auto& [name, place] : places) {
        EXPECT_EQ(Control<QWidget>(name.c_str())->geometry(), place) << name;
    }
    // At the start the new-messages tab's controls are the only ones shown.
    EXPECT_EQ(Shown(), ControlsOfTab(MonitorTab::NewMessages));
    EXPECT_EQ(Control<QLabel>("timeLabel")->text(), "00:00:00");
    EXPECT_EQ(Control<QPushButton>("exitButton")->text(), "&Exit");
    EXPECT_EQ(Control<QCheckBox>("showBalloonBox")->text(), "Balloon message.");
    EXPECT_EQ(Control<QCheckBox>("playSoundBox")->text(), "Sound notification.");
    EXPECT_TRUE(Control<QLineEdit>("nameBox")->isReadOnly());
    EXPECT_TRUE(Control<QPlainTextEdit>("messageText")->isReadOnly());
    for (const char* list : {"newMessagesList", "historyList"}) {
        auto* table = Control<QTableWidget>(list);
        EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Time") << list;
        EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Name") << list;
        EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "Message") << list;
        EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows) << list;
        EXPECT_TRUE(table->showGrid()) << list;
    }
}

// The tabs are clicked in the order Options, History, New messages, so each click moves away from
// the tab already current.
TEST_F(MonitorWindowTest, TabClicksShowTheirControls) {
    Open();
    QTabWidget* tabs = Control<QTabWidget>("tabs");
    ASSERT_EQ(tabs->count(), 3);
    for (const MonitorTab tab :
         {MonitorTab::Options, MonitorTab::History, MonitorTab::NewMessages}) {
        const int index = static_cast<int>(tab);
        EXPECT_EQ(tabs->tabText(index).toStdString(), TabText(tab));
        ClickTab(index);
        EXPECT_EQ(tabs->currentIndex(), index);
        EXPECT_EQ(Shown(), ControlsOfTab(tab)) << TabText(tab);
    }
}

TEST_F(MonitorWindowTest, AMessageIsListedShownAnnouncedAndBringsTheFirstTab) {
    MonitorWindow& window = Open();
    // The Options tab is picked first to show that the message brings the first tab back.
    ClickTab(static_cast<int>(MonitorTab::Options));
    Send("\xE5\xBC\xA0\xE4\xB8\x89", "first line\r\nsecond line, long enough to be cut");
    window.PollChannelAt(At(2006, 12, 31, 23, 59, 58));

    EXPECT_EQ(Control<QTabWidget>("tabs")->currentIndex(), 0);
    EXPECT_EQ(Shown(), ControlsOfTab(MonitorTab::NewMessages));
    EXPECT_EQ(Column("newMessagesList", 0), std::vector<std::string>{"23:59:58"});
    EXPECT_EQ(Column("newMessagesList", 1), std::vector<std::string>{"\xE5\xBC\xA0\xE4\xB8\x89"});
    // The list row is the whole message on one line, uncut. The text box gets LFs, and only the
    // balloon is cut to twenty characters.
    EXPECT_EQ(Column("newMessagesList", 2),
              std::vector<std::string>{"first line second line, long enough to be cut"});
    EXPECT_EQ(Control<QLineEdit>("nameBox")->text().toStdString(), "\xE5\xBC\xA0\xE4\xB8\x89");
    EXPECT_EQ(Control<QPlainTextEdit>("messageText")->toPlainText(),
              "first line\nsecond line, long enough to be cut");
    EXPECT_EQ(Control<QLabel>("timeLabel")->text(), "23:59:58");
    EXPECT_EQ(notices_.sounds, 1);
    ASSERT_EQ(notices_.balloons.size(), 1u);
    EXPECT_EQ(notices_.balloons[0],
              (Balloon{"Gullwatch",
                       "New message from \xE5\xBC\xA0\xE4\xB8\x89:\r\nfirst line\r\nsecond l..."}));
    // The day file holds exactly one formatted record.
    EXPECT_EQ(ReadFile(folder_ + "Data/20061231.log"),
              FormatLogRecord({"23:59:58", "\xE5\xBC\xA0\xE4\xB8\x89",
                               "first line\r\nsecond line, long enough to be cut"}));
    // A message notifies and updates the controls but leaves a hidden window hidden.
    EXPECT_FALSE(window.isVisible()) << "a message does not show the window";
}

TEST_F(MonitorWindowTest, ClearedBoxesSilenceTheNextMessageAndReachTheDiskAtTheUnload) {
    MonitorWindow& window = Open();
    ClickTab(static_cast<int>(MonitorTab::Options));
    auto* balloon = Control<QCheckBox>("showBalloonBox");
    auto* sound = Control<QCheckBox>("playSoundBox");
    ASSERT_TRUE(balloon->isChecked());
    ASSERT_TRUE(sound->isChecked());
    QTest::mouseClick(balloon, Qt::LeftButton);
    QTest::mouseClick(sound, Qt::LeftButton);
    // The clicks change settings in memory only, and no message.cfg exists yet.
    EXPECT_FALSE(ReadFile(folder_ + "message.cfg")) << "not before the unload";

    Send("Ann", "Hi");
    window.PollChannelAt(At(2006, 12, 31, 10, 0, 0));
    EXPECT_EQ(Column("newMessagesList", 2), std::vector<std::string>{"Hi"});
    EXPECT_EQ(notices_.sounds, 0);
    EXPECT_TRUE(notices_.balloons.empty());

    // Only the sound box is checked again, so the next message plays a sound but shows no balloon.
    QTest::mouseClick(sound, Qt::LeftButton);
    Send("Bo", "again");
    window.PollChannelAt(At(2006, 12, 31, 10, 1, 0));
    EXPECT_EQ(notices_.sounds, 1);
    EXPECT_TRUE(notices_.balloons.empty());

    window.Unload();
    // The unload writes the boxes' final state.
    EXPECT_EQ(ReadFile(folder_ + "message.cfg"), "ShowBalloon=False\r\nPlaySound=True\r\n");
}

TEST_F(MonitorWindowTest, AMessageCfgSetsTheBoxesAtTheStart) {
    // The lower-case key still matches. "maybe" does not convert, so sound keeps its default of
    // on.
    temp_.Write("Message/message.cfg", "showballoon=0\r\nPlaySound=maybe\r\n");
    Open();
    EXPECT_FALSE(Control<QCheckBox>("showBalloonBox")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>("playSoundBox")->isChecked());
}

TEST_F(MonitorWindowTest, HistoryReadsTheDayClickedSortsByColumnAndShowsTheRowClicked) {
    temp_.Write("Message/Data/20061230.log", FormatLogRecord({"09:00:00", "Bo", "two\r\nlines"}) +
                                                 FormatLogRecord({"11:00:00", "Ann", "late"}) +
                                                 FormatLogRecord({"10:00:00", "Cy", "middle"}));
    temp_.Write("Message/Data/20061231.log", FormatLogRecord({"08:00:00", "Di", "today"}));
    temp_.Write("Message/Data/notes.txt", "not a day");
    Open();
    ClickTab(static_cast<int>(MonitorTab::History));
    auto* days = Control<QListWidget>("daysList");
    // notes.txt is not a day log and is not listed.
    ASSERT_EQ(days->count(), 2);
    EXPECT_EQ(days->item(0)->text(), "2006-12-30");
    EXPECT_EQ(days->item(1)->text(), "2006-12-31");

    ClickDay(0);
    EXPECT_EQ(Column("historyList", 0),
              (std::vector<std::string>{"09:00:00", "11:00:00", "10:00:00"}));
    // History rows show their messages on one line.
    EXPECT_EQ(Column("historyList", 2), (std::vector<std::string>{"two lines", "late", "middle"}));

    // The first click on Time sorts descending and the second flips to ascending.
    ClickHeader(0);
    EXPECT_EQ(Column("historyList", 0),
              (std::vector<std::string>{"11:00:00", "10:00:00", "09:00:00"}));
    ClickHeader(0);
    EXPECT_EQ(Column("historyList", 0),
              (std::vector<std::string>{"09:00:00", "10:00:00", "11:00:00"}));
    QHeaderView* header = Control<QTableWidget>("historyList")->horizontalHeader();
    EXPECT_TRUE(header->isSortIndicatorShown());
    // The header indicator shows the current direction.
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // After the ascending sort, row 0 is the 09:00 record. Its message shows with an LF in the
    // text box.
    ClickRow("historyList", 0);
    EXPECT_EQ(Control<QLineEdit>("nameBox")->text(), "Bo");
    EXPECT_EQ(Control<QPlainTextEdit>("messageText")->toPlainText(), "two\nlines");
    EXPECT_EQ(Control<QLabel>("timeLabel")->text(), "09:00:00");

    // Another column flips the order again.
    ClickHeader(1);
    // Name was sorted ascending before, so this click flips to descending: Cy, Bo, Ann.
    EXPECT_EQ(Column("historyList", 1), (std::vector<std::string>{"Cy", "Bo", "Ann"}));

    // Today's day, clicked again after a message arrived, holds it too.
    ClickDay(1);
    // The poll switches to the new-messages tab, so History is clicked again before the day.
    Send("Ed", "new");
    window_->PollChannelAt(At(2006, 12, 31, 12, 0, 0));
    ClickTab(static_cast<int>(MonitorTab::History));
    ClickDay(1);
    EXPECT_EQ(Column("historyList", 1), (std::vector<std::string>{"Ed", "Di"}))
        << "sorted the way the last click asked: name, descending";
}

// Each poll shows its message in the boxes, and clicking a row brings an earlier one back.
TEST_F(MonitorWindowTest, NewMessageRowsShowTheirMessageWhenClicked) {
    MonitorWindow& window = Open();
    Send("Ann", "first");
    window.PollChannelAt(At(2006, 12, 31, 10, 0, 0));
    Send("Bo", "second");
    window.PollChannelAt(At(2006, 12, 31, 10, 0, 5));
    EXPECT_EQ(Control<QLineEdit>("nameBox")->text(), "Bo");
    ClickRow("newMessagesList", 0);
    EXPECT_EQ(Control<QLineEdit>("nameBox")->text(), "Ann");
    EXPECT_EQ(Control<QPlainTextEdit>("messageText")->toPlainText(), "first");
    EXPECT_EQ(Control<QLabel>("timeLabel")->text(), "10:00:00");
}

// Tray clicks, the close box and minimising only hide and show. None of them unloads or writes
// message.cfg.
TEST_F(MonitorWindowTest, CloseBoxMinimiseAndTrayClicksOnlyHideAndShow) {
    MonitorWindow& window = Open();
    QSignalSpy unloaded(&window, &MonitorWindow::unloaded);
    window.TrayLeftClick();
    EXPECT_TRUE(window.isVisible());
    window.TrayLeftClick();
    EXPECT_FALSE(window.isVisible());

    window.RunWindowCommand(WindowCommand::Show);
    ASSERT_TRUE(window.isVisible());
    window.close();
    EXPECT_FALSE(window.isVisible());

    window.ShowFromTray();
    window.showMinimized();
    // QTRY_VERIFY retries while events run, since the hide after minimising takes effect through
    // the event loop.
    QTRY_VERIFY(!window.isVisible());
    window.ShowFromTray();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(unloaded.count(), 0);
    EXPECT_FALSE(ReadFile(folder_ + "message.cfg"));
}

// Exit asks first. A no keeps everything running, and a yes unloads once, hides the window and
// writes the settings.
TEST_F(MonitorWindowTest, ExitAsksAndUnloadsOnlyOnYes) {
    MonitorWindow& window = Open();
    QSignalSpy unloaded(&window, &MonitorWindow::unloaded);
    window.ShowFromTray();
    QTest::mouseClick(Control<QPushButton>("exitButton"), Qt::LeftButton);
    EXPECT_EQ(questions_, 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(unloaded.count(), 0);

    answerYes_ = true;
    QTest::mouseClick(Control<QPushButton>("exitButton"), Qt::LeftButton);
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(ReadFile(folder_ + "message.cfg"), "ShowBalloon=True\r\nPlaySound=True\r\n");
    // Nothing is taken after the unload.
    Send("Ann", "late");
    window.PollChannelAt(At(2006, 12, 31, 10, 0, 0));
    // After the unload a poll takes nothing into the list.
    EXPECT_EQ(Control<QTableWidget>("newMessagesList")->rowCount(), 0);
}

// The menu's two actions carry command numbers 1 and 6 as data. Exit from the menu skips the
// question, and the icon is hidden at the unload.
TEST_F(MonitorWindowTest, TheTrayMenuShowsAndExitsWithoutAsking) {
    MonitorWindow& window = Open();
    MonitorTray tray(window);
    const QList<QAction*> actions = tray.Menu().actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "&Show");
    EXPECT_EQ(actions[0]->data().toInt(), 1);
    EXPECT_EQ(actions[1]->text(), "&Exit");
    EXPECT_EQ(actions[1]->data().toInt(), 6);
    EXPECT_EQ(tray.Icon().toolTip(), "Gullwatch for Tarnbrook Pro");

    actions[0]->trigger();
    EXPECT_TRUE(window.isVisible());
    tray.Show();
    QSignalSpy unloaded(&window, &MonitorWindow::unloaded);
    actions[1]->trigger();
    EXPECT_EQ(questions_, 0);
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(tray.Icon().isVisible()) << "the icon goes at the unload";
}

// Without a tray the close box minimises instead of hiding, and a new message restores the window
// from the task bar.
TEST_F(MonitorWindowTest, WithoutATrayTheWindowIsNeverHiddenAndMessagesBringItForward) {
    MonitorWindow& window = Open();
    window.SetTrayAvailable(false);
    window.ShowFromTray();
    ASSERT_TRUE(window.isVisible());

    // The close box and minimising leave it in the task bar, not hidden.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    window.ShowFromTray();
    window.showMinimized();
    QTest::qWait(20);
    // The short wait lets the minimise events run before checking the window is still visible.
    EXPECT_TRUE(window.isVisible());

    // A new message brings it back from the task bar.
    Send("Ann", "Hi");
    window.PollChannelAt(At(2006, 12, 31, 10, 0, 0));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(window.Unloaded());
}

// Losing the tray while the window is hidden brings the window back minimised, so it cannot be
// lost. Once the tray returns, close hides again.
TEST_F(MonitorWindowTest, ATrayThatGoesBringsTheHiddenWindowBackMinimised) {
    MonitorWindow& window = Open();
    ASSERT_FALSE(window.isVisible());
    window.SetTrayAvailable(false);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    // The tray back: the close box hides to it again.
    window.SetTrayAvailable(true);
    window.ShowFromTray();
    window.close();
    EXPECT_FALSE(window.isVisible());
}

// The availability test is injected. CheckAvailability emits availabilityChanged only when the
// answer differs from the last one, so there is one signal for going on and one for going off.
TEST_F(MonitorWindowTest, TheTrayFollowsTheDesktopsTrayComingAndGoing) {
    MonitorWindow& window = Open();
    bool available = false;
    MonitorTray tray(window, nullptr, [&available] { return available; });
    QSignalSpy changes(&tray, &MonitorTray::availabilityChanged);
    EXPECT_FALSE(tray.Available());
    tray.CheckAvailability();
    EXPECT_EQ(changes.count(), 0) << "no change, no signal";
    available = true;
    tray.CheckAvailability();
    available = false;
    tray.CheckAvailability();
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[0][0].toBool(), true);
    EXPECT_EQ(changes[1][0].toBool(), false);
}

// Today's day joins the days list without a restart. The picked row stays on the earlier day, and
// a message for the picked day then appears in the history list.
TEST_F(MonitorWindowTest, TheHistoryOfThePickedDayGrowsAsMessagesArrive) {
    temp_.Write("Message/Data/20061230.log", FormatLogRecord({"09:00:00", "Bo", "older"}));
    Open();
    ClickTab(static_cast<int>(MonitorTab::History));
    ClickDay(0);
    Send("Ann", "today's first");
    window_->PollChannelAt(At(2006, 12, 31, 10, 0, 0));
    auto* days = Control<QListWidget>("daysList");
    ASSERT_EQ(days->count(), 2) << "today is listed without a restart";
    EXPECT_EQ(days->item(1)->text(), "2006-12-31");
    EXPECT_EQ(days->currentRow(), 0);

    ClickTab(static_cast<int>(MonitorTab::History));
    ClickDay(1);
    Send("Bo", "today's second");
    window_->PollChannelAt(At(2006, 12, 31, 10, 5, 0));
    EXPECT_EQ(Column("historyList", 1), (std::vector<std::string>{"Ann", "Bo"}));
}

// Checks that the name box's font has glyphs for the characters these tests send as a name and
// message.
TEST_F(MonitorWindowTest, TheNameFieldHasAFontForChinese) {
    Open();
    const QFont font = Control<QLineEdit>("nameBox")->font();
    const QFontMetrics metrics(font);
    for (const char32_t c : {U'\u5f20', U'\u4e09', U'\u4f60', U'\u597d'}) {
        EXPECT_TRUE(metrics.inFontUcs4(c)) << QFontInfo(font).family().toStdString();
    }
}

// The snapshot is read from the controls and the notice records. QTRY_VERIFY waits until at least
// one changed signal has arrived before it is taken. The balloon text is uncut here because it
// stays within the limit.
TEST_F(MonitorWindowTest, TheSnapshotReadsWhatTheControlsShow) {
    MonitorWindow& window = Open();
    QSignalSpy changed(&window, &MonitorWindow::changed);
    Send("Ann", "a\r\nb");
    window.PollChannelAt(At(2006, 12, 31, 10, 0, 0));
    window.ShowFromTray();
    QTRY_VERIFY(changed.count() > 0);
    const WindowSnapshot snapshot = window.Snapshot();
    EXPECT_TRUE(snapshot.visible);
    EXPECT_EQ(snapshot.tab, "New messages");
    EXPECT_EQ(snapshot.newMessages, (std::vector<LogRow>{{"10:00:00", "Ann", "a b"}}));
    EXPECT_EQ(snapshot.name, "Ann");
    EXPECT_EQ(snapshot.message, "a\nb");
    EXPECT_EQ(snapshot.time, "10:00:00");
    EXPECT_EQ(snapshot.balloons, 1);
    EXPECT_EQ(snapshot.sounds, 1);
    EXPECT_EQ(snapshot.lastBalloonText, "New message from Ann:\r\na\r\nb");
}

}  // namespace
}  // namespace tarnbrook
