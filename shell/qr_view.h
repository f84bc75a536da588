// A QR code of one URL, painted big enough to scan from the screen with a
// phone, on white whatever the desktop's theme.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "pages/qr_code.h"

namespace tarnbrook {

class QrView : public QWidget {
    Q_OBJECT
  public:
    explicit QrView(QWidget* parent = nullptr);

    // Shows the code of an http or https URL; any other text, "" or a URL
    // too long for a code shows none.
    void SetUrl(const QString& url);
    QString Url() const { return url_; }
    bool HasCode() const { return matrix_.has_value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    // Closed as a window of its own, by the owner.
    void closed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Modules per side with the quiet zone.
    int SideModules() const;

    QString url_;
    std::optional<QrMatrix> matrix_;
};

}  // namespace tarnbrook
