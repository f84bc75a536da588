/*
 * Builds the plug-in manager window at fixed positions, fills its list once from
 * PluginManagerState and forwards each change of the switch, check marks, current row and buttons
 * to the state. After each row change the state's selection and button flag are shown again. The
 * window deletes itself when closed and emits closed, so the state it refers to must outlive it.
 */
#include "shell/plugin_manager_window.h"

#include <QCloseEvent>

#include "shell/skinned_chrome.h"

namespace tarnbrook {

PluginManagerWindow::PluginManagerWindow(PluginManagerState& state, QWidget* parent)
    : QWidget(parent, kDialogFlags), state_(state) {
    // Qt deletes the window after it closes; its pointers are not valid after closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Plugin"));
    setFixedSize(191, 435);
    setFont(DefaultWindowFont());

    enableBox_ = new QCheckBox(QStringLiteral("Enable plugin system"), this);
    QFont bold = font();
    bold.setBold(true);
    enableBox_->setFont(bold);
    enableBox_->setGeometry(10, 12, 164, 18);
    pluginList_ = new QListWidget(this);
    pluginList_->setGeometry(8, 36, 175, 304);
    configButton_ = new QPushButton(QStringLiteral("&Config"), this);
    configButton_->setGeometry(8, 348, 87, 24);
    aboutButton_ = new QPushButton(QStringLiteral("A&bout"), this);
    aboutButton_->setGeometry(98, 348, 85, 24);
    applyButton_ = new QPushButton(QStringLiteral("&Apply changes"), this);
    applyButton_->setGeometry(8, 376, 175, 26);
    installButton_ = new QPushButton(QStringLiteral("&Install a new plugin"), this);
    installButton_->setGeometry(9, 405, 175, 26);

    // The widgets are filled before any connect, so setting check marks here does not call back
    // into the state.
    enableBox_->setChecked(state_.EnableChecked());
    for (const auto& entry : state_.Entries()) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry.displayName), pluginList_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.checked ? Qt::Checked : Qt::Unchecked);
    }
    ShowSelection();

    connect(enableBox_, &QCheckBox::toggled, this,
            [this](bool checked) { state_.SetEnableChecked(checked); });
    connect(pluginList_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // List rows match state entries by index, because the list was built in the order of
        // Entries().
        state_.SetChecked(static_cast<std::size_t>(pluginList_->row(item)),
                          item->checkState() == Qt::Checked);
    });
    connect(pluginList_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1, meaning no current row, is not passed on, but the buttons are still refreshed.
        if (row >= 0) state_.Select(static_cast<std::size_t>(row));
        ShowSelection();
    });
    connect(configButton_, &QPushButton::clicked, this, [this] { state_.RunConfig(); });
    connect(aboutButton_, &QPushButton::clicked, this, [this] { state_.RunAbout(); });
    connect(applyButton_, &QPushButton::clicked, this, [this] { state_.Apply(); });
    connect(installButton_, &QPushButton::clicked, this, [this] { state_.InstallPlugin(); });
}

void PluginManagerWindow::ShowSelection() {
    if (const auto selected = state_.Selected()) {
        // Blocking signals keeps setCurrentRow from firing currentRowChanged and re-entering the
        // handler that called this method.
        const QSignalBlocker quiet(pluginList_);
        pluginList_->setCurrentRow(static_cast<int>(*selected));
    }
    // With no selection the buttons keep the state's last flag, which is on after Fill.
    configButton_->setEnabled(state_.PluginButtonsEnabled());
    aboutButton_->setEnabled(state_.PluginButtonsEnabled());
}

void PluginManagerWindow::closeEvent(QCloseEvent* event) {
    // Accepting the close lets WA_DeleteOnClose delete the window after closed is emitted.
    event->accept();
    emit closed();
}

}  // namespace tarnbrook
