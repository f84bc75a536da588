/*
 * Carries out the desktop's requests with Qt. Message boxes and the folder chooser run modally
 * over the owner window, and URLs and local files go to the desktop's opener. Each started program
 * is kept in started_ under its pid, with a watch on its pidfd, until its exit is reaped on the
 * event loop. The destructor removes the watches of children that have not been reaped yet.
 */
#include "shell/qt_desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "shell/qt_text.h"
#include "shell/skinned_chrome.h"

namespace tarnbrook {

QtDesktop::~QtDesktop() {
    // Each remaining watch has a callback that captures this, so it is removed before the map and
    // the object go away.
    for (auto& [pid, started] : started_) loop_.Unwatch(started.watch);
}

void QtDesktop::ShowMessage(MessageIcon icon, std::string_view title, std::string_view text) {
    const QMessageBox::Icon kind = icon == MessageIcon::Error      ? QMessageBox::Critical
                                   : icon == MessageIcon::Question ? QMessageBox::Question
                                                                   : QMessageBox::Information;
    QMessageBox box(kind, ToQString(title), ToQString(text), QMessageBox::Ok, owner_);
    // Widens the box so that the whole title fits in the window manager's title bar.
    FitTitle(box);
    box.exec();
}

bool QtDesktop::AskYesNo(std::string_view title, std::string_view question) {
    QMessageBox box(QMessageBox::Question, ToQString(title), ToQString(question),
                    QMessageBox::Yes | QMessageBox::No, owner_);
    FitTitle(box);
    return box.exec() == QMessageBox::Yes;
}

std::string QtDesktop::ChooseFolder(std::string_view title, std::string_view initialFolder) {
    return QFileDialog::getExistingDirectory(owner_, ToQString(title), ToQString(initialFolder),
                                             QFileDialog::ShowDirsOnly)
        .toStdString();
}

void QtDesktop::OpenUrl(std::string_view url) {
    QDesktopServices::openUrl(QUrl(ToQString(url)));
}

void QtDesktop::OpenFile(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool QtDesktop::StartProgram(const std::string& program, const std::vector<std::string>& args) {
    auto process = ChildProcess::Start(program, args);
    if (!process) return false;
    const pid_t pid = process->Pid();
    // The exit is collected as soon as it comes, so no finished child lingers.
    const auto watch = loop_.Watch(process->PidFd(), EPOLLIN, [this, pid](std::uint32_t) {
        // The entry is looked up by pid because it is only emplaced after Watch returns, once the
        // callback already exists.
        const auto found = started_.find(pid);
        // A readable pidfd whose exit cannot be reaped yet leaves the entry and its watch in
        // place.
        if (found == started_.end() || !found->second.process.Reap()) return;
        loop_.Unwatch(found->second.watch);
        // The erase is deferred until after this callback has returned, so the entry and its
        // ChildProcess outlive the callback that is still running.
        loop_.Defer([this, pid] { started_.erase(pid); });
    });
    started_.emplace(pid, Started{std::move(*process), watch});
    return true;
}

}  // namespace tarnbrook
