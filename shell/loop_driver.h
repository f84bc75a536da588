// Drives the server's event loop from Qt's: the loop's descriptor is readable
// while events wait, so socket events, server timers and window events all
// run on the GUI thread, also while a message box or menu is open.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "platform/event_loop.h"

namespace tarnbrook {

class LoopDriver : public QObject {
    Q_OBJECT
  public:
    explicit LoopDriver(EventLoop& loop, QObject* parent = nullptr);

  private:
    EventLoop& loop_;
    QSocketNotifier notifier_;
    bool dispatching_ = false;
};

}  // namespace tarnbrook
