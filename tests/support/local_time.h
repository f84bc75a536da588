// A broken-down local time for tests: year, month and day as written.
#pragma once

#include <ctime>

namespace tarnbrook::testing {

inline std::tm At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

}  // namespace tarnbrook::testing
