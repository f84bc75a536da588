/*
 * The owner's control panel window and its URL drop-down. MainWindow places every control at fixed
 * pixel positions on a skinned window and wires each one either to a MainWindowState method or to
 * a signal that the desktop shell handles. Two 500 ms timers refresh the labels from the state. An
 * owner's action first copies the edit boxes into the state, then calls it, then redraws the boxes
 * and the visible fields from what the state now holds. UrlListBox stores each entry's URL as item
 * data and paints the closed box with its own shortening, so copying gives the URL alone. An
 * application-wide event filter turns F1 to F8 into the same actions the buttons run.
 */
#include "shell/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStylePainter>

#include <algorithm>

#include "shell/qt_text.h"

namespace tarnbrook {
namespace {

constexpr QSize kMainWindowSize{485, 195};
// Because QRect's right and bottom edges are inclusive, right() is 120+336-1 = 455 and bottom() is
// 128+38-1 = 165. The counter labels and the two small checkboxes below take their edges from
// these values, and the panel's width is tested against its 336.
constexpr QRect kCounterFrame{120, 128, 336, 38};  // Shape2
// The top-left corner of the panel pixmap. paintEvent draws the pixmap there only when panelShown_
// is set.
constexpr QPoint kPanelPosition{106, 38};

// The picture numbers for a press button's two faces, as passed to Picture().
struct ButtonPictures {
    int normal;
    int pressed;
};
// ShowFieldsForState puts one of these two pairs on buttons_[0], chosen by whether the service
// runs.
constexpr ButtonPictures kStartPictures{109, 110};
constexpr ButtonPictures kStopPictures{111, 112};
// Indexed like buttons_. Entry 0 is only the first face of the start/stop button, since
// ShowFieldsForState replaces it.
constexpr ButtonPictures kButtonPictures[4] = {kStartPictures, {113, 114}, {115, 116}, {117, 118}};

// The item data that holds an entry's URL.
constexpr int kUrlRole = Qt::UserRole;

}  // namespace

// The tooltip follows every index change the owner makes. SetEntries blocks this signal, so it
// calls ShowCurrentTip itself.
UrlListBox::UrlListBox(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, &UrlListBox::ShowCurrentTip);
}

void UrlListBox::SetEntries(const std::vector<std::string>& entries,
                            std::optional<std::size_t> selected) {
    // Blocking keeps clear, addItem and setCurrentIndex from emitting currentIndexChanged. Without
    // it, MainWindow's handler would pass each refill to state_.SelectAddress, which opens the
    // entry's page or starts a router lookup.
    const QSignalBlocker quiet(this);
    clear();
    int widest = 0;
    for (const auto& entry : entries) {
        const QString text = ToQString(entry);
        // The visible text is the whole entry, and kUrlRole holds only the URL taken from it.
        // CurrentUrl and copying read that role.
        addItem(text, ToQString(UrlOfEntry(entry)));
        setItemData(count() - 1, text, Qt::ToolTipRole);
        // The width is measured with the popup view's font, because the popup is where the full
        // entries are drawn.
        widest = std::max(widest, view()->fontMetrics().horizontalAdvance(text));
    }
    // Room for the item's margins and a scroll bar beside the widest entry.
    const int frame = 2 * view()->frameWidth() + 24 +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view());
    // The popup is never narrower than the closed box. For example, with a 300 px entry, a frame
    // width of 1 and a 16 px scroll bar, it needs 300+2+24+16 = 342 px, which is more than the
    // box's 195.
    view()->setMinimumWidth(std::max(width(), widest + frame));
    // Without a selection the index is -1, so CurrentUrl is empty and ShowCurrentTip clears the
    // tooltip.
    setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    // This is called directly because the blocker above suppressed the signal that would have
    // called it.
    ShowCurrentTip();
}

QString UrlListBox::CurrentUrl() const {
    return currentIndex() < 0 ? QString() : currentData(kUrlRole).toString();
}

// The rectangle the style gives the text of a closed combo box. ShownText shortens the entry to
// its width.
QRect UrlListBox::TextArea() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                   this);
}

QString UrlListBox::ShownText() const {
    const QFontMetrics metrics = fontMetrics();
    const int width = TextArea().width();
    // The mark gives way first, so that the URL to tell stays whole.
    const bool urlFits =
        metrics.horizontalAdvance(CurrentUrl() + QStringLiteral(" \u2026")) <= width;
    // When the URL followed by " …" fits the width, the entry is cut from the right, which keeps
    // its start and so the URL whole. Otherwise the middle is replaced.
    return metrics.elidedText(currentText(), urlFits ? Qt::ElideRight : Qt::ElideMiddle, width);
}

void UrlListBox::CopyCurrentUrl() const {
    // With no entry nothing is copied, so the clipboard keeps what it had.
    if (currentIndex() >= 0) QGuiApplication::clipboard()->setText(CurrentUrl());
}

void UrlListBox::ShowCurrentTip() {
    setToolTip(currentIndex() < 0 ? QString() : currentText());
}

// The frame and arrow are drawn from the option as filled, and the label from a copy whose text is
// the shortened one. QComboBox's own painting would clip the entry instead.
void UrlListBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void UrlListBox::keyPressEvent(QKeyEvent* event) {
    // Only the standard Copy shortcut is taken here. Every other key keeps QComboBox's behaviour.
    if (event->matches(QKeySequence::Copy)) {
        CopyCurrentUrl();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void UrlListBox::contextMenuEvent(QContextMenuEvent* event) {
    // There is no menu without an entry, because there would be no URL to copy.
    if (currentIndex() < 0) return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy URL"), this, &UrlListBox::CopyCurrentUrl);
    menu.exec(event->globalPos());
}

// Order matters at the end: the timers are started, then the boxes, counters and per-state fields
// are filled from the state before the window is first shown.
MainWindow::MainWindow(MainWindowState& state, QWidget* parent)
    : SkinnedWindow(QStringLiteral("Tarnbrook Pro"), kMainWindowSize, parent), state_(state) {
    // Title-bar buttons from the right: close, minimise, hide to tray.
    titleBarButtons_[1] = AddTitleButton(105, 106);
    // The indices follow the header's numbering (0 hide to tray, 1 close, 2 minimise) while
    // creation goes 1, 2, 0. The connects further down rely on those indices.
    titleBarButtons_[2] = AddTitleButton(145, 146);
    titleBarButtons_[0] = AddTitleButton(107, 108);

    // The panel shows only when it is at least as wide as the counters' frame.
    panel_ = NamedPicture(QStringLiteral("panel"));
    // A panel narrower than 336 px is never drawn, and PanelShown reports false.
    panelShown_ = panel_.width() >= kCounterFrame.width();

    for (int i = 0; i < 4; ++i) {
        buttons_[i] = new PictureButton(PictureButton::Mode::Press, this);
        buttons_[i]->SetPictures(Picture(kButtonPictures[i].normal),
                                 Picture(kButtonPictures[i].pressed));
        // This gives four 80×24 buttons at x 17, one every 30 px: y 39, 69, 99 and 129.
        buttons_[i]->setGeometry(17, 39 + 30 * i, 80, 24);
    }

    auto* portCaption = new QLabel(QStringLiteral("Port:"), this);
    portCaption->setGeometry(137, 57, 45, 13);
    portCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FitText(portCaption, 45, 10);
    portBox_ = new QLineEdit(this);
    portBox_->setGeometry(186, 55, 51, 19);
    auto* folderCaption = new QLabel(QStringLiteral("Shared Path:"), this);
    folderCaption->setGeometry(120, 81, 62, 13);
    folderCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FitText(folderCaption, 62, 10);
    folderBox_ = new QLineEdit(this);
    folderBox_->setGeometry(186, 79, 237, 19);
    folderButton_ = new PictureButton(PictureButton::Mode::Press, this);
    folderButton_->SetPictures(Picture(119), Picture(120));
    folderButton_->setGeometry(428, 75, 27, 27);
    passwordButton_ = new QToolButton(this);
    passwordButton_->setGeometry(375, 54, 80, 21);
    passwordButton_->setText(QStringLiteral("Password..."));
    passwordButton_->setToolTip(QStringLiteral("Ask visitors for a password"));
    styleBox_ = new QComboBox(this);
    styleBox_->setGeometry(243, 54, 126, 21);
    styleBox_->addItems({QStringLiteral("Classic pages"), QStringLiteral("Modern pages")});
    styleBox_->setToolTip(QStringLiteral("How visitors see folders; modern pages suit phones"));
    // Only the two states Modern and Classic are told apart, as index 1 and everything else.
    styleBox_->setCurrentIndex(state_.PageStyleChoice() == PageStyle::Modern ? 1 : 0);
    // activated fires only on the owner's choice, so setCurrentIndex above does not call
    // SetPageStyle.
    connect(styleBox_, &QComboBox::activated, this, [this](int index) {
        state_.SetPageStyle(index == 1 ? PageStyle::Modern : PageStyle::Classic);
    });

    // Between the title bar and the port row: off unless the owner checks it.
    uploadsBox_ = new QCheckBox(this);
    uploadsBox_->setGeometry(120, 32, 250, 18);
    uploadsBox_->setChecked(state_.UploadsOn());
    uploadsButton_ = new QToolButton(this);
    uploadsButton_->setGeometry(375, 31, 80, 20);
    uploadsButton_->setText(QStringLiteral("Change..."));
    uploadsButton_->setToolTip(QStringLiteral("Choose the folder uploads go into"));
    // clicked, unlike toggled, does not fire for setChecked. ShowUploads can therefore re-sync the
    // box without re-entering SetUploads.
    connect(uploadsBox_, &QCheckBox::clicked, this, &MainWindow::SetUploads);
    connect(uploadsButton_, &QAbstractButton::clicked, this, &MainWindow::ChangeUploadFolder);
    ShowUploads();

    urlCaption_ = new QLabel(QStringLiteral("Tell this URL to your friends:"), this);
    urlCaption_->setGeometry(120, 105, 133, 13);
    FitText(urlCaption_, 140);
    urlList_ = new UrlListBox(this);
    urlList_->setGeometry(262, 103, 195, 21);
    // The code is too big for the panel: the toggle under the buttons shows it
    // beside the window.
    qrButton_ = new QToolButton(this);
    qrButton_->setGeometry(17, 159, 80, 20);
    qrButton_->setText(QStringLiteral("QR code"));
    qrButton_->setCheckable(true);
    qrButton_->setToolTip(QStringLiteral("Show this URL as a QR code, to open it on a phone"));
    // With these window flags the view is a top-level tool window of its own, though as a child it
    // is deleted with this window.
    qrView_ = new QrView(this);
    qrView_->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint);
    qrView_->setWindowTitle(QStringLiteral("QR code"));

    // Each caption keeps two pixels clear of the value beside it.
    FitText(AddLabel(QStringLiteral("Sent:"), 135, 132), 164 - 135 - 2);
    bytesSentLabel_ = AddLabel(QString(), 164, 132);
    FitText(AddLabel(QStringLiteral("Received:"), 292, 132), 344 - 292 - 2);
    bytesReceivedLabel_ = AddLabel(QString(), 344, 132);
    FitText(AddLabel(QStringLiteral("Status:"), 127, 148), 164 - 127 - 2);
    statusLabel_ = AddLabel(ToQString(state_.StatusText()), 164, 148);
    // The widths are 126 px up to the Received caption, and 455-344 = 111 px and 455-164 = 291 px
    // up to the frame's right edge.
    bytesSentLabel_->resize(292 - 164 - 2, 13);
    bytesReceivedLabel_->resize(kCounterFrame.right() - 344, 13);
    statusLabel_->resize(kCounterFrame.right() - 164, 13);

    // Below the counters: never checked unless the owner checks it.
    // Small type: the row between the counters' frame and the panel's edge is 14 pixels.
    openPortBox_ = new QCheckBox(QStringLiteral("Open port on router"), this);
    // This 10-pixel font is shared by the router checkbox, its status label and the outside-links
    // checkbox.
    QFont small = openPortBox_->font();
    small.setPixelSize(10);
    openPortBox_->setFont(small);
    // The checkbox starts one pixel below the frame, at y 166, and is 14 px high, so the next row
    // starts at 180.
    openPortBox_->setGeometry(kCounterFrame.left(), kCounterFrame.bottom() + 1, 128, 14);
    openPortBox_->setToolTip(
        QStringLiteral("Ask the router (UPnP or NAT-PMP) to forward this port to this computer "
                       "while the service runs"));
    // At x 250 the label sits 2 px right of the 128 px checkbox, and it is resized to reach x 455.
    routerStatus_ = AddLabel(QString(), kCounterFrame.left() + 130, kCounterFrame.bottom() + 2);
    routerStatus_->setFont(small);
    routerStatus_->resize(kCounterFrame.right() - routerStatus_->x(), 12);
    // SetOpenPort may ask the router at once, which sets the mapping text that ShowRouterStatus
    // then shows.
    connect(openPortBox_, &QCheckBox::toggled, this, [this](bool checked) {
        state_.SetOpenPort(checked);
        ShowRouterStatus();
    });
    // The last row, in the same small type: off unless the owner checks it.
    outsideLinksBox_ =
        new QCheckBox(QStringLiteral("Follow links that lead outside the shared folder"), this);
    outsideLinksBox_->setFont(small);
    // 165+15 = 180 is the row just below the router checkbox.
    outsideLinksBox_->setGeometry(kCounterFrame.left(), kCounterFrame.bottom() + 15,
                                  kCounterFrame.width(), 14);
    outsideLinksBox_->setToolTip(QStringLiteral(
        "Serve what links in the shared folder point to elsewhere on this computer"));
    outsideLinksBox_->setChecked(state_.FollowsOutsideLinks());
    connect(outsideLinksBox_, &QCheckBox::toggled, this,
            [this](bool checked) { state_.SetFollowOutsideLinks(checked); });

    connect(buttons_[0], &QAbstractButton::clicked, this, &MainWindow::StartStop);
    connect(buttons_[1], &QAbstractButton::clicked, this, &MainWindow::pluginManagerRequested);
    connect(buttons_[2], &QAbstractButton::clicked, this, &MainWindow::helpRequested);
    connect(buttons_[3], &QAbstractButton::clicked, this, &MainWindow::aboutRequested);
    connect(folderButton_, &QAbstractButton::clicked, this, &MainWindow::PickSharedFolder);
    connect(passwordButton_, &QAbstractButton::clicked, this, &MainWindow::ChangePassword);
    connect(titleBarButtons_[0], &QAbstractButton::clicked, this, &MainWindow::hideToTrayRequested);
    connect(titleBarButtons_[2], &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(titleBarButtons_[1], &QAbstractButton::clicked, this, &MainWindow::AskAndExit);
    // textEdited fires only when the owner types, so ShowBoxes' setText does not write back into
    // the state.
    connect(portBox_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.SetPortBox(text.toStdString()); });
    connect(folderBox_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.SetFolderBox(text.toStdString()); });
    connect(urlList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // After clear() the index is -1, which must not select anything in the state.
        if (index >= 0) state_.SelectAddress(static_cast<std::size_t>(index));
    });
    // With qrView_ as the context, the connection ends when the view is deleted.
    connect(urlList_, &QComboBox::currentIndexChanged, qrView_,
            [this] { qrView_->SetUrl(urlList_->CurrentUrl()); });
    connect(qrButton_, &QToolButton::toggled, this, &MainWindow::ShowQrCode);
    // Closing the code's window unchecks the toggle. Its toggled(false) then calls ShowQrCode,
    // which hides an already hidden view.
    connect(qrView_, &QrView::closed, qrButton_, [this] { qrButton_->setChecked(false); });

    // The window takes its keys before the control that has the focus.
    qApp->installEventFilter(this);

    // StatusTick also runs the state's listener watchdog while the service runs, so its interval
    // sets how often that is checked.
    statusTimer_.setInterval(500);
    counterTimer_.setInterval(500);
    connect(&statusTimer_, &QTimer::timeout, this, &MainWindow::StatusTick);
    connect(&counterTimer_, &QTimer::timeout, this, &MainWindow::CounterTick);
    statusTimer_.start();
    counterTimer_.start();

    ShowBoxes();
    CounterTick();
    ShowFieldsForState();
}

// A filter on qApp sees every object's events, so only key presses of widgets inside this window
// are taken. Returning true consumes the key: F2 in the port box starts or stops the service and
// types nothing.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != this) {
        return SkinnedWindow::eventFilter(watched, event);
    }
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_F1:
            emit helpRequested();
            return true;
        case Qt::Key_F2:
            StartStop();
            return true;
        case Qt::Key_F3:
            emit pluginManagerRequested();
            return true;
        case Qt::Key_F4:
            emit aboutRequested();
            return true;
        case Qt::Key_F5:
            PickSharedFolder();
            return true;
        case Qt::Key_F6:
            emit hideToTrayRequested();
            return true;
        case Qt::Key_F7:
            showMinimized();
            return true;
        case Qt::Key_F8:
            AskAndExit();
            return true;
        default:
            return SkinnedWindow::eventFilter(watched, event);
    }
}

// This overwrites whatever the boxes show. StartStop and PickSharedFolder first copy the typed
// text into the state so that nothing is lost.
void MainWindow::ShowBoxes() {
    portBox_->setText(QString::fromStdString(state_.PortBox()));
    folderBox_->setText(QString::fromStdString(state_.FolderBox()));
}

// While the service runs, the port and folder cannot be edited, and the URL row and its toggle
// appear.
void MainWindow::ShowFieldsForState() {
    const bool running = state_.Running();
    portBox_->setEnabled(!running);
    folderBox_->setEnabled(!running);
    urlCaption_->setVisible(running);
    urlList_->setVisible(running);
    qrButton_->setVisible(running);
    // Unchecking emits toggled(false), which hides the QR window through ShowQrCode.
    if (!running) qrButton_->setChecked(false);
    const ButtonPictures pictures = running ? kStopPictures : kStartPictures;
    buttons_[0]->SetPictures(Picture(pictures.normal), Picture(pictures.pressed));
}

// The state may rewrite the port box. For example, when it is in use and the owner accepts an
// offered port, ShowBoxes then shows the new number.
void MainWindow::StartStop() {
    state_.SetPortBox(portBox_->text().toStdString());
    state_.SetFolderBox(folderBox_->text().toStdString());
    state_.StartStop();
    ShowBoxes();
    ShowFieldsForState();
}

// The code is refreshed and the view placed 8 px right of the frame's top-right corner each time
// it is shown, so it follows a window that has moved.
void MainWindow::ShowQrCode(bool shown) {
    if (!shown) {
        qrView_->hide();
        return;
    }
    qrView_->SetUrl(urlList_->CurrentUrl());
    qrView_->resize(qrView_->sizeHint());
    qrView_->move(frameGeometry().topRight() + QPoint(8, 0));
    qrView_->show();
}

void MainWindow::ChangePassword() {
    bool ok = false;
    const QString title = state_.HasPassword() ? QStringLiteral("Change the share password")
                                               : QStringLiteral("Set a share password");
    const QString password = QInputDialog::getText(this, title, ToQString(kPasswordNotice),
                                                   QLineEdit::Password, QString(), &ok);
    // Cancel sets ok to false and changes nothing. Otherwise the state's answer is shown in a
    // message box.
    if (!ok) return;
    const PasswordChange change = state_.SetSharePassword(password.toStdString());
    QMessageBox::information(this, title, ToQString(PasswordChangeLine(change)));
}

void MainWindow::PickSharedFolder() {
    // The typed text goes to the state first, because the chooser opens at that folder.
    state_.SetFolderBox(folderBox_->text().toStdString());
    state_.PickSharedFolder();
    folderBox_->setText(QString::fromStdString(state_.FolderBox()));
}

void MainWindow::AskAndExit() {
    // close() runs closeEvent, which performs the exit sequence.
    if (state_.ConfirmExit()) close();
}

void MainWindow::ShowUploads() {
    // A long path keeps its end, the folder's own name.
    const QString lead = QStringLiteral("Let visitors upload into ");
    const QFontMetrics metrics = uploadsBox_->fontMetrics();
    // The checkbox text gets about 226 px. What the lead leaves is filled with the folder path,
    // cut from the left so that its end stays visible.
    const QString folder = metrics.elidedText(ToQString(state_.UploadFolderText()), Qt::ElideLeft,
                                              226 - metrics.horizontalAdvance(lead));
    uploadsBox_->setText(lead + folder);
    uploadsBox_->setToolTip(ToQString(state_.UploadFolderText()));
    // A refused SetUploads(true) leaves the state off, so this undoes the owner's click on the
    // box.
    uploadsBox_->setChecked(state_.UploadsOn());
}

void MainWindow::SetUploads(bool on) {
    std::string why;
    // An empty folder lets the state use its "Uploads" default.
    if (!state_.SetUploads(on, {}, &why))
        QMessageBox::warning(this, QStringLiteral("Uploads"), ToQString(why));
    ShowUploads();
}

void MainWindow::ChangeUploadFolder() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Folder for uploads (inside the shared folder)"),
        ToQString(state_.UploadFolderText()));
    // An empty result means the dialog was cancelled.
    if (folder.isEmpty()) return;
    std::string why;
    if (!state_.SetUploads(true, folder.toStdString(), &why))
        QMessageBox::warning(this, QStringLiteral("Uploads"), ToQString(why));
    ShowUploads();
}

void MainWindow::StatusTick() {
    state_.StatusTick();
    statusLabel_->setText(ToQString(state_.StatusText()));
    // UploadFolderText depends on the running share or on the folder box, and both can change
    // between ticks.
    ShowUploads();  // the share may have moved
}

void MainWindow::CounterTick() {
    // The state reformats its counters first, and the labels then read them.
    state_.CounterTick();
    bytesSentLabel_->setText(ToQString(state_.SentText()));
    bytesReceivedLabel_->setText(ToQString(state_.ReceivedText()));
    // The labels may show a rounded count; the whole one is a hover away.
    bytesSentLabel_->setToolTip(ToQString(state_.SentBytesText()));
    bytesReceivedLabel_->setToolTip(ToQString(state_.ReceivedBytesText()));
    statusLabel_->setToolTip(ToQString(state_.TrafficText()));
}

void MainWindow::ShowRouterStatus() {
    const QString text = ToQString(state_.PortMappingText());
    routerStatus_->setText(
        routerStatus_->fontMetrics().elidedText(text, Qt::ElideRight, routerStatus_->width()));
    routerStatus_->setToolTip(text);
}

void MainWindow::ShowAddressList() {
    urlList_->SetEntries(state_.AddressEntries(), state_.SelectedAddress());
    // SetEntries suppresses currentIndexChanged, so the code view is updated here.
    qrView_->SetUrl(urlList_->CurrentUrl());
}

void MainWindow::paintEvent(QPaintEvent* event) {
    SkinnedWindow::paintEvent(event);
    QPainter painter(this);
    // The panel and the grey frame are painted over the skin drawn by the base class.
    // adjusted(0,0,-1,-1) keeps the one-pixel outline inside kCounterFrame.
    if (panelShown_) painter.drawPixmap(kPanelPosition, panel_);
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(kCounterFrame.adjusted(0, 0, -1, -1));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The timers stop first so that no tick reaches the state after Exit. Exit returns at once if
    // it is called again.
    statusTimer_.stop();
    counterTimer_.stop();
    state_.Exit();
    event->accept();
    emit exited();
}

}  // namespace tarnbrook
