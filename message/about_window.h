// The message plug-in's About window (FormAbout): "About Message", the line
// "Message 1.20 for Tarnbrook Pro", a link to the vendor's web site opened by
// the desktop, and "&Close".
#pragma once

#include <QDialog>

#include <string_view>

namespace tarnbrook {

inline constexpr char kAboutCaption[] = "About Message";
inline constexpr char kAboutLine[] = "Message 1.20 for Tarnbrook Pro";

class MessageAboutWindow : public QDialog {
    Q_OBJECT
  public:
    explicit MessageAboutWindow(std::string_view siteAddress, QWidget* parent = nullptr);
};

// Shows the window centred on the screen until it is closed.
int RunMessageAbout(int argc, char** argv, std::string_view siteAddress);

}  // namespace tarnbrook
