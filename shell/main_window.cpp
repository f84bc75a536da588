#include "shell/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStylePainter>

#include <algorithm>

#include "shell/qt_text.h"

namespace tarnbrook {
namespace {

constexpr QSize kMainWindowSize{485, 195};
constexpr QRect kCounterFrame{120, 128, 336, 38};  // Shape2
constexpr QPoint kPanelPosition{106, 38};

struct ButtonPictures {
    int normal;
    int pressed;
};
constexpr ButtonPictures kStartPictures{109, 110};
constexpr ButtonPictures kStopPictures{111, 112};
constexpr ButtonPictures kButtonPictures[4] = {kStartPictures, {113, 114}, {115, 116}, {117, 118}};

// The item data that holds an entry's URL.
constexpr int kUrlRole = Qt::UserRole;

}  // namespace

UrlListBox::UrlListBox(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, &UrlListBox::ShowCurrentTip);
}

void UrlListBox::SetEntries(const std::vector<std::string>& entries,
                            std::optional<std::size_t> selected) {
    const QSignalBlocker quiet(this);
    clear();
    int widest = 0;
    for (const auto& entry : entries) {
        const QString text = ToQString(entry);
        addItem(text, ToQString(UrlOfEntry(entry)));
        setItemData(count() - 1, text, Qt::ToolTipRole);
        widest = std::max(widest, view()->fontMetrics().horizontalAdvance(text));
    }
    // Room for the item's margins and a scroll bar beside the widest entry.
    const int frame = 2 * view()->frameWidth() + 24 +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view());
    view()->setMinimumWidth(std::max(width(), widest + frame));
    setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    ShowCurrentTip();
}

QString UrlListBox::CurrentUrl() const {
    return currentIndex() < 0 ? QString() : currentData(kUrlRole).toString();
}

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
    return metrics.elidedText(currentText(), urlFits ? Qt::ElideRight : Qt::ElideMiddle, width);
}

void UrlListBox::CopyCurrentUrl() const {
    if (currentIndex() >= 0) QGuiApplication::clipboard()->setText(CurrentUrl());
}

void UrlListBox::ShowCurrentTip() {
    setToolTip(currentIndex() < 0 ? QString() : currentText());
}

void UrlListBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void UrlListBox::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopyCurrentUrl();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void UrlListBox::contextMenuEvent(QContextMenuEvent* event) {
    if (currentIndex() < 0) return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy URL"), this, &UrlListBox::CopyCurrentUrl);
    menu.exec(event->globalPos());
}

MainWindow::MainWindow(MainWindowState& state, QWidget* parent)
    : SkinnedWindow(QStringLiteral("Tarnbrook Pro"), kMainWindowSize, parent), state_(state) {
    // Title-bar buttons from the right: close, minimise, hide to tray.
    titleBarButtons_[1] = AddTitleButton(105, 106);
    titleBarButtons_[2] = AddTitleButton(145, 146);
    titleBarButtons_[0] = AddTitleButton(107, 108);

    // The panel shows only when it is at least as wide as the counters' frame.
    panel_ = NamedPicture(QStringLiteral("panel"));
    panelShown_ = panel_.width() >= kCounterFrame.width();

    for (int i = 0; i < 4; ++i) {
        buttons_[i] = new PictureButton(PictureButton::Mode::Press, this);
        buttons_[i]->SetPictures(Picture(kButtonPictures[i].normal),
                                 Picture(kButtonPictures[i].pressed));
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

    urlCaption_ = new QLabel(QStringLiteral("Tell this URL to your friends:"), this);
    urlCaption_->setGeometry(120, 105, 133, 13);
    FitText(urlCaption_, 140);
    urlList_ = new UrlListBox(this);
    urlList_->setGeometry(262, 103, 195, 21);

    // Each caption keeps two pixels clear of the value beside it.
    FitText(AddLabel(QStringLiteral("Sent:"), 135, 132), 164 - 135 - 2);
    bytesSentLabel_ = AddLabel(QString(), 164, 132);
    FitText(AddLabel(QStringLiteral("Received:"), 292, 132), 344 - 292 - 2);
    bytesReceivedLabel_ = AddLabel(QString(), 344, 132);
    FitText(AddLabel(QStringLiteral("Status:"), 127, 148), 164 - 127 - 2);
    statusLabel_ = AddLabel(ToQString(state_.StatusText()), 164, 148);
    bytesSentLabel_->resize(292 - 164 - 2, 13);
    bytesReceivedLabel_->resize(kCounterFrame.right() - 344, 13);
    statusLabel_->resize(kCounterFrame.right() - 164, 13);

    connect(buttons_[0], &QAbstractButton::clicked, this, &MainWindow::StartStop);
    connect(buttons_[1], &QAbstractButton::clicked, this, &MainWindow::pluginManagerRequested);
    connect(buttons_[2], &QAbstractButton::clicked, this, &MainWindow::helpRequested);
    connect(buttons_[3], &QAbstractButton::clicked, this, &MainWindow::aboutRequested);
    connect(folderButton_, &QAbstractButton::clicked, this, &MainWindow::PickSharedFolder);
    connect(titleBarButtons_[0], &QAbstractButton::clicked, this, &MainWindow::hideToTrayRequested);
    connect(titleBarButtons_[2], &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(titleBarButtons_[1], &QAbstractButton::clicked, this, &MainWindow::AskAndExit);
    connect(portBox_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.SetPortBox(text.toStdString()); });
    connect(folderBox_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.SetFolderBox(text.toStdString()); });
    connect(urlList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) state_.SelectAddress(static_cast<std::size_t>(index));
    });

    // The window takes its keys before the control that has the focus.
    qApp->installEventFilter(this);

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

void MainWindow::ShowBoxes() {
    portBox_->setText(QString::fromStdString(state_.PortBox()));
    folderBox_->setText(QString::fromStdString(state_.FolderBox()));
}

void MainWindow::ShowFieldsForState() {
    const bool running = state_.Running();
    portBox_->setEnabled(!running);
    folderBox_->setEnabled(!running);
    urlCaption_->setVisible(running);
    urlList_->setVisible(running);
    const ButtonPictures pictures = running ? kStopPictures : kStartPictures;
    buttons_[0]->SetPictures(Picture(pictures.normal), Picture(pictures.pressed));
}

void MainWindow::StartStop() {
    state_.SetPortBox(portBox_->text().toStdString());
    state_.SetFolderBox(folderBox_->text().toStdString());
    state_.StartStop();
    ShowBoxes();
    ShowFieldsForState();
}

void MainWindow::PickSharedFolder() {
    state_.SetFolderBox(folderBox_->text().toStdString());
    state_.PickSharedFolder();
    folderBox_->setText(QString::fromStdString(state_.FolderBox()));
}

void MainWindow::AskAndExit() {
    if (state_.ConfirmExit()) close();
}

void MainWindow::StatusTick() {
    state_.StatusTick();
    statusLabel_->setText(ToQString(state_.StatusText()));
}

void MainWindow::CounterTick() {
    state_.CounterTick();
    bytesSentLabel_->setText(ToQString(state_.SentText()));
    bytesReceivedLabel_->setText(ToQString(state_.ReceivedText()));
    // The labels may show a rounded count; the whole one is a hover away.
    bytesSentLabel_->setToolTip(ToQString(state_.SentBytesText()));
    bytesReceivedLabel_->setToolTip(ToQString(state_.ReceivedBytesText()));
}

void MainWindow::ShowAddressList() {
    urlList_->SetEntries(state_.AddressEntries(), state_.SelectedAddress());
}

void MainWindow::paintEvent(QPaintEvent* event) {
    SkinnedWindow::paintEvent(event);
    QPainter painter(this);
    if (panelShown_) painter.drawPixmap(kPanelPosition, panel_);
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(kCounterFrame.adjusted(0, 0, -1, -1));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    statusTimer_.stop();
    counterTimer_.stop();
    state_.Exit();
    event->accept();
    emit exited();
}

}  // namespace tarnbrook
