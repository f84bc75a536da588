// Gullwatch's icon, painted: a white envelope on a round blue badge.
#pragma once

#include <QIcon>

namespace tarnbrook {

QIcon MonitorIcon();

}  // namespace tarnbrook
