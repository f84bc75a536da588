// How the monitor window tells the owner of a new message: a balloon notice
// and the new-mail sound. The program hands in the desktop's; tests record.
#pragma once

#include "monitor/monitor_window_state.h"

namespace tarnbrook {

class MonitorNotices {
  public:
    virtual ~MonitorNotices() = default;
    virtual void ShowBalloon(const Balloon& balloon) = 0;
    virtual void PlayNewMailSound() = 0;
};

}  // namespace tarnbrook
