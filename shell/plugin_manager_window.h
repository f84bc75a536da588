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

    QCheckBox* EnableBox() const { return enable_; }
    QListWidget* List() const { return list_; }
    QPushButton* ConfigButton() const { return config_; }
    QPushButton* AboutButton() const { return about_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* InstallButton() const { return install_; }

  signals:
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ShowSelection();

    PluginManagerState& state_;
    QCheckBox* enable_;
    QListWidget* list_;
    QPushButton* config_;
    QPushButton* about_;
    QPushButton* apply_;
    QPushButton* install_;
};

}  // namespace tarnbrook
