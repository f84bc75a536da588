#include "shell/plugin_manager_window.h"

#include <QCloseEvent>

#include "shell/skinned_chrome.h"

namespace tarnbrook {

PluginManagerWindow::PluginManagerWindow(PluginManagerState& state, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      state_(state) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Plugin"));
    setFixedSize(191, 435);
    setFont(DefaultWindowFont());

    enable_ = new QCheckBox(QStringLiteral("Enable plugin system"), this);
    QFont bold = font();
    bold.setBold(true);
    enable_->setFont(bold);
    enable_->setGeometry(10, 12, 164, 18);
    list_ = new QListWidget(this);
    list_->setGeometry(8, 36, 175, 304);
    config_ = new QPushButton(QStringLiteral("&Config"), this);
    config_->setGeometry(8, 348, 87, 24);
    about_ = new QPushButton(QStringLiteral("A&bout"), this);
    about_->setGeometry(98, 348, 85, 24);
    apply_ = new QPushButton(QStringLiteral("&Apply changes"), this);
    apply_->setGeometry(8, 376, 175, 26);
    install_ = new QPushButton(QStringLiteral("&Install a new plugin"), this);
    install_->setGeometry(9, 405, 175, 26);

    enable_->setChecked(state_.EnableChecked());
    for (const auto& entry : state_.Entries()) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry.displayName), list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.checked ? Qt::Checked : Qt::Unchecked);
    }
    ShowSelection();

    connect(enable_, &QCheckBox::toggled, this,
            [this](bool checked) { state_.SetEnableChecked(checked); });
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        state_.SetChecked(static_cast<std::size_t>(list_->row(item)),
                          item->checkState() == Qt::Checked);
    });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) state_.Select(static_cast<std::size_t>(row));
        ShowSelection();
    });
    connect(config_, &QPushButton::clicked, this, [this] { state_.RunConfig(); });
    connect(about_, &QPushButton::clicked, this, [this] { state_.RunAbout(); });
    connect(apply_, &QPushButton::clicked, this, [this] { state_.Apply(); });
    connect(install_, &QPushButton::clicked, this, [this] { state_.InstallPlugin(); });
}

void PluginManagerWindow::ShowSelection() {
    if (const auto selected = state_.Selected()) {
        const QSignalBlocker quiet(list_);
        list_->setCurrentRow(static_cast<int>(*selected));
    }
    config_->setEnabled(state_.PluginButtonsEnabled());
    about_->setEnabled(state_.PluginButtonsEnabled());
}

void PluginManagerWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}

}  // namespace tarnbrook
