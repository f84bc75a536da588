// FormAbout: the product's name, version and logo, a link to the help shipped
// with the program and the OK button, in the painted chrome.
#pragma once

#include <QLabel>

#include "shell/site_pages.h"
#include "shell/skinned_chrome.h"

namespace tarnbrook {

class AboutWindow : public SkinnedWindow {
    Q_OBJECT
  public:
    explicit AboutWindow(QWidget* parent = nullptr);

    PictureButton* OkButton() const { return okButton_; }
    PictureButton* CloseButton() const { return closeButton_; }
    QLabel* VersionLabel() const { return versionLabel_; }
    QLabel* HelpLink() const { return helpLink_; }

  signals:
    void linkRequested(tarnbrook::ProductLink link);
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    PictureButton* closeButton_;
    PictureButton* okButton_;
    QLabel* versionLabel_;
    QLabel* helpLink_;
};

}  // namespace tarnbrook
