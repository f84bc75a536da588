// FormAbout: the product's name and logo, the links to the vendor's site and
// the OK button, in the painted chrome.
#pragma once

#include <QLabel>

#include "shell/skinned_chrome.h"

namespace tarnbrook {

class AboutWindow : public SkinnedWindow {
    Q_OBJECT
  public:
    AboutWindow(const QString& siteAddress, QWidget* parent = nullptr);

    PictureButton* OkButton() const { return okButton_; }
    PictureButton* CloseButton() const { return closeButton_; }
    QLabel* SiteLink() const { return siteLink_; }
    QLabel* ProLink() const { return proLink_; }

  signals:
    // "" for the home page, else a page path of the site.
    void sitePageRequested(const QString& page);
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    PictureButton* closeButton_;
    PictureButton* okButton_;
    QLabel* siteLink_;
    QLabel* proLink_;
};

}  // namespace tarnbrook
