// The message plug-in's About window (FormAbout): "About Message", the line
// "Message 1.20 for Tarnbrook Pro", a link to the plug-ins help shipped with
// the program, opened by the desktop, and "&Close".
#pragma once

#include <QDialog>

#include <string>

namespace tarnbrook {

inline constexpr char kAboutCaption[] = "About Message";
inline constexpr char kAboutLine[] = "Message 1.20 for Tarnbrook Pro";

class MessageAboutWindow : public QDialog {
    Q_OBJECT
  public:
    explicit MessageAboutWindow(const std::string& helpPath, QWidget* parent = nullptr);
};

// Shows the window centred on the screen until it is closed.
int RunMessageAbout(int argc, char** argv, const std::string& helpPath);

}  // namespace tarnbrook
