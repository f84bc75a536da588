// FormMain: the owner's control panel. It shows MainWindowState and forwards
// the owner's clicks and keys F1 to F8 to it; the windows it leads to are
// opened by the desktop shell through its signals.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "shell/main_window_state.h"
#include "shell/skinned_chrome.h"

namespace tarnbrook {

class MainWindow : public SkinnedWindow {
    Q_OBJECT
  public:
    MainWindow(MainWindowState& state, QWidget* parent = nullptr);

    // The owner's actions, as the buttons and keys run them.
    void StartStop();         // Btn 0, F2
    void PickSharedFolder();  // ImageBrowser, F5
    void AskAndExit();        // SysBtn 1, F8
    // Timer1 and Timer2.
    void StatusTick();
    void CounterTick();
    // Shows the state's URL list; its selection opens nothing.
    void ShowAddressList();

    PictureButton* Button(int index) const { return buttons_[index]; }
    PictureButton* TitleButton(int index) const { return sysButtons_[index]; }
    PictureButton* FolderButton() const { return browser_; }
    QLineEdit* PortEdit() const { return text1_; }
    QLineEdit* FolderEdit() const { return text2_; }
    QLabel* UrlCaption() const { return label4_; }
    QComboBox* UrlList() const { return combo1_; }
    QLabel* StatusLabel() const { return label5_; }
    QLabel* SentLabel() const { return label7_; }
    QLabel* ReceivedLabel() const { return label10_; }
    bool PanelShown() const { return panelShown_; }

  signals:
    void pluginManagerRequested();
    void helpRequested();
    void aboutRequested();
    void hideToTrayRequested();
    // The exit sequence has run: the program ends.
    void exited();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Keys F1 to F8 of every control of the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowBoxes();
    void ShowFieldsForState();

    MainWindowState& state_;
    PictureButton* buttons_[4] = {};
    PictureButton* sysButtons_[3] = {};  // hide to tray, close, minimise
    PictureButton* browser_ = nullptr;
    QPixmap panel_;  // Image4
    bool panelShown_ = false;
    QLineEdit* text1_ = nullptr;
    QLineEdit* text2_ = nullptr;
    QLabel* label4_ = nullptr;
    QComboBox* combo1_ = nullptr;
    QLabel* label5_ = nullptr;
    QLabel* label7_ = nullptr;
    QLabel* label10_ = nullptr;
    QTimer timer1_;
    QTimer timer2_;
};

}  // namespace tarnbrook
