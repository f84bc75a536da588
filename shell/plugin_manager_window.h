// FormOptions: the plug-in system switch, the check-box list of installed
// plug-ins and the Config, About, Apply and install buttons over
// PluginManagerState.
#pragma once

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "shell/plugin_manager_state.h"

namespace tarnbrook {

class PluginManagerWindow : public QWidget {
    Q_OBJECT
  public:
    // Fills its list at once (FillManagerList) from the state.
    explicit PluginManagerWindow(PluginManagerState& state, QWidget* parent = nullptr);

    QCheckBox* EnableBox() const { return enableBox_; }
    QListWidget* PluginList() const { return pluginList_; }
    QPushButton* ConfigButton() const { return configButton_; }
    QPushButton* AboutButton() const { return aboutButton_; }
    QPushButton* ApplyButton() const { return applyButton_; }
    QPushButton* InstallButton() const { return installButton_; }

  signals:
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ShowSelection();

    PluginManagerState& state_;
    QCheckBox* enableBox_;
    QListWidget* pluginList_;
    QPushButton* configButton_;
    QPushButton* aboutButton_;
    QPushButton* applyButton_;
    QPushButton* installButton_;
};

}  // namespace tarnbrook
