// FormMain: the owner's control panel. It shows MainWindowState and forwards
// the owner's clicks and keys F1 to F8 to it; the windows it leads to are
// opened by the desktop shell through its signals.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include "shell/main_window_state.h"
#include "shell/qr_view.h"
#include "shell/skinned_chrome.h"

namespace tarnbrook {

// Combo1, the URL list: no entry is ever clipped. The popup is as wide as
// the widest entry; the closed box shortens its entry's mark, or elides a
// URL too long for it in the middle, and shows the whole entry as its
// tooltip; copying (Ctrl+C or the context menu) puts the entry's URL alone
// on the clipboard.
class UrlListBox : public QComboBox {
    Q_OBJECT
  public:
    explicit UrlListBox(QWidget* parent = nullptr);

    // Refills the list; the selection changes without a signal.
    void SetEntries(const std::vector<std::string>& entries, std::optional<std::size_t> selected);
    // The URL of the current entry; "" with none.
    QString CurrentUrl() const;
    // The text the closed box shows now.
    QString ShownText() const;
    void CopyCurrentUrl() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QRect TextArea() const;
    void ShowCurrentTip();
};

class MainWindow : public SkinnedWindow {
    Q_OBJECT
  public:
    MainWindow(MainWindowState& state, QWidget* parent = nullptr);

    // The owner's actions, as the buttons and keys run them.
    void StartStop();         // Btn 0, F2
    void PickSharedFolder();  // ImageBrowser, F5
    void AskAndExit();        // SysBtn 1, F8
    // The "Password..." button: asks for a new password (without echo).
    void ChangePassword();
    // The uploads checkbox and its "Change..." button (a folder inside the share).
    void SetUploads(bool on);
    void ChangeUploadFolder();
    // The checkbox's text names the folder; it shows the state's choice.
    void ShowUploads();
    // Timer1 and Timer2.
    void StatusTick();
    void CounterTick();
    // Shows the state's URL list; its selection opens nothing.
    void ShowAddressList();
    // Shows the port mapping's status beside its checkbox.
    void ShowRouterStatus();

    PictureButton* Button(int index) const { return buttons_[index]; }
    PictureButton* TitleButton(int index) const { return titleBarButtons_[index]; }
    PictureButton* FolderButton() const { return folderButton_; }
    QLineEdit* PortEdit() const { return portBox_; }
    QLineEdit* FolderEdit() const { return folderBox_; }
    QLabel* UrlCaption() const { return urlCaption_; }
    UrlListBox* UrlList() const { return urlList_; }
    // The toggle beside the URL list and the code of the selected URL it shows.
    QToolButton* QrButton() const { return qrButton_; }
    QToolButton* PasswordButton() const { return passwordButton_; }
    QComboBox* StyleBox() const { return styleBox_; }
    QrView* QrCode() const { return qrView_; }
    // The owner's choice to open the port on the router, and its status line.
    QCheckBox* OpenPortBox() const { return openPortBox_; }
    QCheckBox* UploadsBox() const { return uploadsBox_; }
    QCheckBox* OutsideLinksBox() const { return outsideLinksBox_; }
    QToolButton* UploadsButton() const { return uploadsButton_; }
    QLabel* RouterStatusLabel() const { return routerStatus_; }
    QLabel* StatusLabel() const { return statusLabel_; }
    QLabel* SentLabel() const { return bytesSentLabel_; }
    QLabel* ReceivedLabel() const { return bytesReceivedLabel_; }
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
    void ShowQrCode(bool shown);

    MainWindowState& state_;
    // Btn 0 to 3: start/stop, plug-ins, help, About.
    PictureButton* buttons_[4] = {};
    // SysBtn 0 to 2: hide to tray, close, minimise.
    PictureButton* titleBarButtons_[3] = {};
    PictureButton* folderButton_ = nullptr;  // ImageBrowser
    QPixmap panel_;                          // Image4
    bool panelShown_ = false;
    QLineEdit* portBox_ = nullptr;          // Text1
    QLineEdit* folderBox_ = nullptr;        // Text2
    QLabel* urlCaption_ = nullptr;          // Label4
    QComboBox* styleBox_ = nullptr;         // the page set: classic (0) or modern (1)
    UrlListBox* urlList_ = nullptr;         // Combo1
    QLabel* statusLabel_ = nullptr;         // Label5
    QLabel* bytesSentLabel_ = nullptr;      // Label7
    QLabel* bytesReceivedLabel_ = nullptr;  // Label10
    QTimer statusTimer_;                    // Timer1
    QTimer counterTimer_;                   // Timer2
    QCheckBox* openPortBox_ = nullptr;
    QCheckBox* uploadsBox_ = nullptr;
    QCheckBox* outsideLinksBox_ = nullptr;  // follows links that leave the share
    QToolButton* uploadsButton_ = nullptr;
    QLabel* routerStatus_ = nullptr;
    QToolButton* qrButton_ = nullptr;
    QToolButton* passwordButton_ = nullptr;
    QrView* qrView_ = nullptr;  // a window of its own, beside this one
};

}  // namespace tarnbrook
