/*
 * Builds and drives the monitor window as a view over MonitorWindowState. The constructor places
 * every control at a fixed pixel position and wires each click, key move and check-box toggle to a
 * state method, followed by a redraw of the control it affects. Start fills the controls from the
 * state and starts the intake timer. Each tick goes through PollChannelAt, which appends the new
 * row, refreshes the history and gives the notices; without a tray it also brings the window
 * forward. Closing or minimising hides the window in the tray when there is one and minimises it
 * otherwise. Most changes end in NoteChange, which folds them into one changed signal per turn of
 * the event loop.
 */
#include "monitor/monitor_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>

#include <ctime>

namespace tarnbrook {
namespace {

// A string_view need not end in a null, so the length is passed with the data; the bytes are read
// as UTF-8.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The reverse of Text: Qt's toStdString yields UTF-8 bytes.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Breaks the current time down as local time; localtime_r fills the caller's struct. PollChannelAt
// takes the time as a parameter, so only the timer's tick reads the clock.
std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

// Tahoma where the desktop has it, else a sans-serif face of like width.
QFont WindowFont() {
    QFont font;
    font.setFamilies({"Tahoma", "Liberation Sans", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    return font;
}

// The name field shows simplified Chinese as well as Latin names.
QFont NameFont() {
    QFont font;
    font.setFamilies({"Noto Sans CJK SC", "WenQuanYi Zen Hei", "Droid Sans Fallback"});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    return font;
}

// A report-style list: columns Time, Name and Message, whole-row selection,
// grid lines, one line per row.
QTableWidget* MakeListView(QWidget* parent, const char* name, int nameWidth) {
    // The table starts with no rows; AppendNewRow and FillHistory add them. Time is 64 px wide,
    // Name is nameWidth and Message stretches over the rest.
    auto* list = new QTableWidget(0, 3, parent);
    list->setObjectName(name);
    list->setHorizontalHeaderLabels({"Time", "Name", "Message"});
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideRight);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height of one font line plus 5 px, with word wrap off, keeps every row to one
    // line.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 5);
    QHeaderView* header = list->horizontalHeader();
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(true);
    header->resizeSection(0, 64);
    header->resizeSection(1, nameWidth);
    return list;
}

void SetRow(QTableWidget* list, int index, const LogRow& row) {
    const QString cells[] = {Text(row.time), Text(OneLine(row.name)), Text(OneLine(row.message))};
    for (int column = 0; column < 3; ++column) {
        // Each call makes fresh items; setItem gives them to the table, which drops any item
        // already in that cell.
        auto* item = new QTableWidgetItem(cells[column]);
        if (column == 2 && row.message.size() != OneLine(row.message).size()) {
            item->setToolTip(Text(WithLineFeeds(row.message)));
        }
        list->setItem(index, column, item);
    }
}

// Reads the rows back as they are shown, with line breaks already flattened; a cell without an
// item reads as an empty string.
std::vector<LogRow> RowsOf(const QTableWidget* list) {
    std::vector<LogRow> rows;
    for (int i = 0; i < list->rowCount(); ++i) {
        const auto cell = [&](int column) {
            const QTableWidgetItem* item = list->item(i, column);
            return item ? Utf8(item->text()) : std::string();
        };
        rows.push_back({cell(0), cell(1), cell(2)});
    }
    return rows;
}

// A label in its place; where the desktop's font is wider than the one the
// places were made for, a right-aligned label grows to the left.
QLabel* MakeLabel(QWidget* parent, const char* text, QRect place, Qt::Alignment align) {
    // Example: "Name:" in {25, 280, 35, 21} drawn 40 px wide wants 42; it is right-aligned, so the
    // left edge moves to 59 + 1 - 42 = 18. A left-aligned label keeps its place even when its text
    // is wider.
    auto* label = new QLabel(text, parent);
    const int wanted = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    if (wanted > place.width() && (align & Qt::AlignRight))
        place.setLeft(place.right() + 1 - wanted);
    label->setGeometry(place);
    label->setAlignment(align);
    return label;
}

// Shows the wait pointer over the application while it lives.
class WaitCursor {
  public:
    // Override cursors stack, so each object pushes exactly one cursor and its destructor pops
    // that one.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The flags give a title bar with system menu, minimise and close buttons, and no maximise button.
// The timer is connected here but only Start runs it.
MonitorWindow::MonitorWindow(MonitorWindowState& state, MonitorNotices& notices, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      state_(state),
      notices_(notices) {
    setObjectName("monitorWindow");
    setWindowTitle(kMonitorCaption);
    setFont(WindowFont());
    // Fixed, because every control below has an absolute position inside these 629 x 455 px.
    setFixedSize(629, 455);
    // The default question: a modal Yes/No box with Yes as the default button; only Yes returns
    // true. SetExitQuestion may replace it.
    askExit_ = [this] {
        return QMessageBox::question(this, "Gullwatch", kExitQuestion,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    };
    BuildControls();
    intakeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&intakeTimer_, &QTimer::timeout, this, [this] { PollChannelAt(LocalNow()); });
}

void MonitorWindow::BuildControls() {
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tabs");
    tabs_->setGeometry(3, 9, 623, 266);
    tabs_->setFocusPolicy(Qt::TabFocus);
    // One page per entry of kMonitorTabs, in that order. ApplyTab uses the tab's enum value as the
    // page index, so the values must match these positions.
    for (const MonitorTab tab : kMonitorTabs) tabs_->addTab(new QWidget, Text(TabText(tab)));
    // Index -1 arrives when there are no pages; the guard keeps it from indexing kMonitorTabs.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(kMonitorTabs.size())) {
            SelectTab(kMonitorTabs[static_cast<std::size_t>(index)]);
        }
    });

    // The lists and the panel lie over the tab strip's page, as its children
    // would; each tab shows some of them.
    newMessagesList_ = MakeListView(this, "newMessagesList", 130);
    newMessagesList_->setGeometry(9, 36, 612, 231);
    historyList_ = MakeListView(this, "historyList", 110);
    historyList_->setGeometry(170, 36, 451, 231);
    historyList_->horizontalHeader()->setSectionsClickable(true);
    daysList_ = new QListWidget(this);
    daysList_->setObjectName("daysList");
    daysList_->setGeometry(10, 38, 156, 228);

    optionsPanel_ = new QWidget(this);
    optionsPanel_->setObjectName("optionsPanel");
    optionsPanel_->setGeometry(11, 38, 608, 227);
    playSoundBox_ = new QCheckBox("Sound notification.", optionsPanel_);
    playSoundBox_->setObjectName("playSoundBox");
    playSoundBox_->setGeometry(12, 13, 180, 18);
    showBalloonBox_ = new QCheckBox("Balloon message.", optionsPanel_);
    showBalloonBox_->setObjectName("showBalloonBox");
    showBalloonBox_->setGeometry(12, 39, 180, 18);

    // The labels of the name row stand level with the name field's text.
    MakeLabel(this, "Name:", {25, 280, 35, 21}, Qt::AlignRight | Qt::AlignVCenter);
    nameBox_ = new QLineEdit(this);
    nameBox_->setObjectName("nameBox");
    nameBox_->setGeometry(66, 280, 210, 21);
    nameBox_->setReadOnly(true);
    nameBox_->setFont(NameFont());
    MakeLabel(this, "Time:", {288, 280, 31, 21}, Qt::AlignLeft | Qt::AlignVCenter);
    timeLabel_ = MakeLabel(this, "00:00:00", {328, 280, 56, 21}, Qt::AlignLeft | Qt::AlignVCenter);
    timeLabel_->setObjectName("timeLabel");
    MakeLabel(this, "Message:", {10, 308, 50, 16}, Qt::AlignRight | Qt::AlignTop);
    messageText_ = new QPlainTextEdit(this);
    messageText_->setObjectName("messageText");
    messageText_->setGeometry(66, 305, 470, 143);
    messageText_->setReadOnly(true);
    messageText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    exitButton_ = new QPushButton("&Exit", this);
    exitButton_->setObjectName("exitButton");
    exitButton_->setGeometry(545, 420, 76, 23);

    // Clicks and the keyboard both pick a row; showing it twice does no harm.
    const auto showNew = [this](int row) {
        if (row >= 0) state_.ClickNewRow(static_cast<std::size_t>(row));
        ShowDetail();
    };
    connect(newMessagesList_, &QTableWidget::cellClicked, this,
            [showNew](int row, int) { showNew(row); });
    connect(newMessagesList_, &QTableWidget::currentCellChanged, this,
            [showNew](int row, int, int, int) { showNew(row); });
    const auto showOld = [this](int row) {
        if (row >= 0) state_.ClickHistoryRow(static_cast<std::size_t>(row));
        ShowDetail();
    };
    connect(historyList_, &QTableWidget::cellClicked, this,
            [showOld](int row, int) { showOld(row); });
    connect(historyList_, &QTableWidget::currentCellChanged, this,
            [showOld](int row, int, int, int) { showOld(row); });
    // The section index is cast to HistorySort::Column, so the header order Time, Name, Message
    // must match the enum's values. FillHistory then redraws every row in the new order.
    connect(historyList_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) {
                state_.ClickHistoryColumn(static_cast<HistorySort::Column>(column));
                FillHistory();
            });
    // A click reads the day even when it is picked already (today's log
    // grows); the keyboard reads each day it moves to.
    connect(daysList_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { PickDay(daysList_->row(item), true); });
    connect(daysList_, &QListWidget::currentRowChanged, this,
            [this](int row) { PickDay(row, false); });
    // When Start sets these boxes, toggled fires too (if the value changes) and writes back the
    // value the state already holds.
    connect(showBalloonBox_, &QCheckBox::toggled, this, [this](bool on) {
        state_.SetShowBalloon(on);
        NoteChange();
    });
    connect(playSoundBox_, &QCheckBox::toggled, this, [this](bool on) {
        state_.SetPlaySound(on);
        NoteChange();
    });
    connect(exitButton_, &QPushButton::clicked, this, &MonitorWindow::AskExit);
}

// The check boxes are set only after BuildControls has connected them.
void MonitorWindow::Start() {
    for (const LogRow& row : state_.NewRows()) AppendNewRow(row);
    for (const std::string& day : state_.Days()) daysList_->addItem(Text(day));
    showBalloonBox_->setChecked(state_.Settings().ShowBalloon);
    playSoundBox_->setChecked(state_.Settings().PlaySound);
    SelectTab(state_.Tab());
    ShowDetail();
    // The interval comes from the state in milliseconds; QTimer takes an int.
    intakeTimer_.start(static_cast<int>(state_.PollInterval().count()));
    NoteChange();
}

void MonitorWindow::PollChannelAt(const std::tm& now) {
    // Once unloaded, no tick reads the channel, even when a test calls this directly.
    if (unloaded_) return;
    const auto notice = state_.Poll(now);
    const int interval = static_cast<int>(state_.PollInterval().count());
    // The monitor may change its interval; it is re-read on every tick, and only a running timer
    // gets the new value.
    if (intakeTimer_.isActive() && intakeTimer_.interval() != interval) {
        intakeTimer_.setInterval(interval);
    }
    if (!notice) return;
    // The detail first, then the new row, then the history. The counters and lastBalloon_ exist
    // only for Snapshot.
    ShowDetail();
    AppendNewRow(notice->row);
    RefreshHistory();
    if (notice->playSound) {
        notices_.PlayNewMailSound();
        ++sounds_;
    }
    if (notice->showBalloon) {
        lastBalloon_ = BalloonOf(*notice);
        notices_.ShowBalloon(lastBalloon_);
        ++balloons_;
    }
    // A message that could not be logged is said whatever the check box says.
    if (!notice->problem.empty())
        notices_.ShowBalloon({"Gullwatch", CutCharacters(notice->problem, kBalloonTextLength)});
    // Poll has set the tab to "New messages", so this brings that page to the front.
    SelectTab(state_.Tab());
    // Without a tray there is no icon to notice: the window itself comes forward.
    if (!trayAvailable_) BringForward();
    NoteChange();
}

void MonitorWindow::RefreshHistory() {
    // A different count means Poll listed a new day. Signals are blocked so that rebuilding the
    // list does not reach PickDay and read a log again. The picked row is set again because a day
    // listed before it shifts its index.
    if (daysList_->count() != static_cast<int>(state_.Days().size())) {
        const QSignalBlocker quiet(daysList_);
        daysList_->clear();
        for (const std::string& day : state_.Days()) daysList_->addItem(Text(day));
        if (const auto picked = state_.PickedDay())
            daysList_->setCurrentRow(static_cast<int>(*picked));
    }
    // Example: the picked day shows 10 rows and Poll appended its new message, so the state holds
    // 11 and the table is refilled.
    if (state_.PickedDay() &&
        historyList_->rowCount() != static_cast<int>(state_.HistoryRows().size())) {
        FillHistory();
    }
}

void MonitorWindow::SelectTab(MonitorTab tab) {
    state_.SelectTab(tab);
    ApplyTab();
    NoteChange();
}

// Signals are blocked so that turning the page does not come back through currentChanged into
// SelectTab.
void MonitorWindow::ApplyTab() {
    const int index = static_cast<int>(state_.Tab());
    if (tabs_->currentIndex() != index) {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(index);
    }
    const TabControls shown = state_.Controls();
    newMessagesList_->setVisible(shown.newMessagesList);
    daysList_->setVisible(shown.daysList);
    historyList_->setVisible(shown.historyList);
    optionsPanel_->setVisible(shown.optionsPanel);
    // Above the tab strip's page, which would cover them otherwise.
    for (QWidget* control :
         {static_cast<QWidget*>(newMessagesList_), static_cast<QWidget*>(daysList_),
          static_cast<QWidget*>(historyList_), optionsPanel_}) {
        control->raise();
    }
}

// Appends at the end and scrolls to it, so the newest message is in view. Callers call NoteChange.
void MonitorWindow::AppendNewRow(const LogRow& row) {
    const int index = newMessagesList_->rowCount();
    newMessagesList_->insertRow(index);
    SetRow(newMessagesList_, index, row);
    newMessagesList_->scrollToBottom();
}

void MonitorWindow::FillHistory() {
    // While blocked, clearing the current cell and refilling fire no currentCellChanged, which
    // would otherwise set the detail from a row index that now points to another message.
    const QSignalBlocker quiet(historyList_);
    historyList_->clearSelection();
    historyList_->setCurrentCell(-1, -1);
    const auto& rows = state_.HistoryRows();
    // setRowCount cuts or extends the table, and SetRow replaces every cell, so no old row
    // survives.
    historyList_->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        SetRow(historyList_, static_cast<int>(i), rows[i]);
    // Until a column was clicked, Sort() is empty and no indicator is set.
    if (const auto sort = state_.Sort()) {
        historyList_->horizontalHeader()->setSortIndicatorShown(true);
        historyList_->horizontalHeader()->setSortIndicator(
            static_cast<int>(sort->column()),
            sort->ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    NoteChange();
}

void MonitorWindow::PickDay(int row, bool byMouse) {
    // A mouse press moves the current row before the click arrives: the
    // click reads the day then.
    if (!byMouse && QApplication::mouseButtons() != Qt::NoButton) return;
    if (row < 0 || daysList_->count() == 0) return;
    // The wait pointer shows while the day's log is read and the table filled; it goes when the
    // method returns.
    const WaitCursor wait;
    state_.PickDay(static_cast<std::size_t>(row));
    FillHistory();
}

void MonitorWindow::ShowDetail() {
    const MessageDetail& detail = state_.Detail();
    timeLabel_->setText(Text(detail.time));
    nameBox_->setText(Text(detail.name));
    // Puts the cursor at the start, so a long name shows its beginning.
    nameBox_->setCursorPosition(0);
    messageText_->setPlainText(Text(WithLineFeeds(detail.message)));
    NoteChange();
}

void MonitorWindow::TrayLeftClick() {
    // Qualified, because this member has the same name as the free function that makes the
    // decision.
    if (tarnbrook::TrayLeftClick(isVisible()) == TrayAction::Hide) {
        HideToTray();
    } else {
        ShowFromTray();
    }
}

void MonitorWindow::ShowFromTray() {
    if (unloaded_) return;
    // Only the first show centres the window on the primary screen's available area. Example: an
    // area of 1920 x 1040 has its centre at (959, 519), the window's rect centre is (314, 227), so
    // it moves to (645, 292). Later shows keep wherever the window was.
    if (!shownBefore_) {
        shownBefore_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    // The minimised flag is cleared before show, so a minimised window comes back at its normal
    // size.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MonitorWindow::HideToTray() {
    hide();
}

void MonitorWindow::PutAway() {
    // closeEvent calls this: with a tray the window leaves the task bar, without one it stays
    // there minimised.
    if (trayAvailable_) {
        HideToTray();
    } else {
        showMinimized();
    }
}

void MonitorWindow::BringForward() {
    if (unloaded_) return;
    if (!isVisible() || isMinimized()) ShowFromTray();
    raise();
    // QApplication::alert flashes the window's task-bar entry for 1000 ms.
    QApplication::alert(this, 1000);
}

void MonitorWindow::SetTrayAvailable(bool available) {
    if (trayAvailable_ == available) return;
    // The flag is set before showMinimized, so changeEvent sees no tray and does not hide the
    // window again.
    trayAvailable_ = available;
    if (!available && !unloaded_ && !isVisible()) {
        ShowFromTray();
        showMinimized();
    }
}

void MonitorWindow::RunWindowCommand(WindowCommand command) {
    switch (command) {
        case WindowCommand::Show:
            ShowFromTray();
            break;
        case WindowCommand::Raise:
            raise();
            activateWindow();
            break;
        case WindowCommand::Flash:
            QApplication::alert(this, 1000);
            break;
    }
}

void MonitorWindow::AskExit() {
    // With no question set, Exit does nothing.
    if (askExit_ && askExit_()) Unload();
}

void MonitorWindow::Unload() {
    if (unloaded_) return;
    // Set before close(), so that closeEvent accepts the close instead of putting the window away.
    // The timer stops so that no tick comes after the state's unload.
    unloaded_ = true;
    intakeTimer_.stop();
    emit unloading();
    state_.Unload();
    close();
    emit unloaded();
}

WindowSnapshot MonitorWindow::Snapshot() const {
    WindowSnapshot snapshot;
    snapshot.visible = isVisible();
    // The tab is read back as the current page's title.
    snapshot.tab = Utf8(tabs_->tabText(tabs_->currentIndex()));
    snapshot.newMessages = RowsOf(newMessagesList_);
    for (int i = 0; i < daysList_->count(); ++i) {
        snapshot.days.push_back(Utf8(daysList_->item(i)->text()));
    }
    snapshot.history = RowsOf(historyList_);
    snapshot.time = Utf8(timeLabel_->text());
    snapshot.name = Utf8(nameBox_->text());
    snapshot.message = Utf8(messageText_->toPlainText());
    snapshot.showBalloon = showBalloonBox_->isChecked();
    snapshot.playSound = playSoundBox_->isChecked();
    snapshot.balloons = balloons_;
    snapshot.sounds = sounds_;
    snapshot.lastBalloonTitle = lastBalloon_.title;
    snapshot.lastBalloonText = lastBalloon_.text;
    return snapshot;
}

void MonitorWindow::closeEvent(QCloseEvent* event) {
    // The close box only puts the window away; the program goes on.
    if (unloaded_) {
        event->accept();
        return;
    }
    event->ignore();
    PutAway();
}

void MonitorWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // With a tray, minimised means hidden in it, off the task bar; without
    // one the task bar is the only way back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable_) {
        // Hiding is put off to the next turn of the loop, away from the state change now being
        // handled. It checks again, since by then the window may have been restored or the tray
        // may be gone.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && trayAvailable_) HideToTray();
        });
    }
}

void MonitorWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    NoteChange();
}

void MonitorWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    NoteChange();
}

void MonitorWindow::NoteChange() {
    // Example: one tick calls ShowDetail, SelectTab and NoteChange; the first call queues a single
    // changed signal and the others return here.
    if (changePending_) return;
    changePending_ = true;
    QTimer::singleShot(0, this, [this] {
        changePending_ = false;
        emit changed();
    });
}

}  // namespace tarnbrook
