// Gullwatch's window (FormMain): the tab strip with the list of new messages,
// the history (list of days and that day's messages) and the options panel;
// below them the name, time and message of the message shown, and Exit.
// Where the desktop has a tray, it starts hidden and closing or minimising it
// hides it to the tray; without a tray it is shown, closing it minimises it
// and a new message brings it forward, so that it is never out of reach. The
// logic lives in MonitorWindowState; this class shows it and forwards clicks.
#pragma once

#include <QTimer>
#include <QWidget>

#include <ctime>
#include <functional>

#include "monitor/monitor_notices.h"
#include "monitor/monitor_window_state.h"
#include "monitor/window_snapshot.h"
#include "platform/window_directory.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace tarnbrook {

// The window's caption, by which the message plug-in finds it.
inline constexpr char kMonitorCaption[] = "Gullwatch for Tarnbrook Pro";
inline constexpr char kExitQuestion[] = "Do you want to exit the gullwatch?";

class MonitorWindow : public QWidget {
    Q_OBJECT
  public:
    // state: started already (MonitorWindowState::Start).
    MonitorWindow(MonitorWindowState& state, MonitorNotices& notices, QWidget* parent = nullptr);

    // Fills the controls from the state and starts the intake timer; the
    // window stays hidden until the tray or the message plug-in shows it.
    void Start();
    // One tick of the intake timer at a given local time.
    void PollChannelAt(const std::tm& now);

    // Whether the desktop shows the tray icon (assumed until told). A tray
    // that goes while the window is hidden in it brings the window back
    // minimised.
    void SetTrayAvailable(bool available);
    bool TrayAvailable() const { return trayAvailable_; }

    // Tray icon, tray menu and window directory.
    void TrayLeftClick();
    void ShowFromTray();
    void HideToTray();
    void RunWindowCommand(WindowCommand command);

    // The Exit button: asks, and unloads on Yes.
    void AskExit();
    // The question of AskExit; true for Yes. Replaced by tests.
    void SetExitQuestion(std::function<bool()> ask) { askExit_ = std::move(ask); }
    // The unload: the tray icon goes (unloading), message.cfg is written, the
    // window closes for good and unloaded follows. Runs once.
    void Unload();
    bool Unloaded() const { return unloaded_; }

    // What the window shows, read from its controls.
    WindowSnapshot Snapshot() const;

  signals:
    void unloading();
    void unloaded();
    // Something the window shows changed; at most once per turn of the loop.
    void changed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void BuildControls();
    void SelectTab(MonitorTab tab);
    void ApplyTab();
    void AppendNewRow(const LogRow& row);
    void FillHistory();
    void RefreshHistory();
    void PickDay(int row, bool byMouse);
    void ShowDetail();
    void NoteChange();
    void PutAway();
    void BringForward();

    MonitorWindowState& state_;
    MonitorNotices& notices_;
    std::function<bool()> askExit_;

    QTabWidget* tabs_ = nullptr;               // TabStrip1
    QTableWidget* newMessagesList_ = nullptr;  // LVNew
    QTableWidget* historyList_ = nullptr;      // LVOld: the day's messages
    QListWidget* daysList_ = nullptr;          // ListOld
    QWidget* optionsPanel_ = nullptr;          // PicOption
    QCheckBox* playSoundBox_ = nullptr;        // CheckSound
    QCheckBox* showBalloonBox_ = nullptr;      // CheckBalloon
    QLineEdit* nameBox_ = nullptr;             // TextName
    QLabel* timeLabel_ = nullptr;              // LabelTime
    QPlainTextEdit* messageText_ = nullptr;    // TextMsg
    QPushButton* exitButton_ = nullptr;        // BtnExit
    QTimer intakeTimer_;                       // Timer1

    int balloons_ = 0;
    int sounds_ = 0;
    Balloon lastBalloon_;
    bool shownBefore_ = false;
    bool trayAvailable_ = true;
    bool unloaded_ = false;
    bool changePending_ = false;
};

}  // namespace tarnbrook
