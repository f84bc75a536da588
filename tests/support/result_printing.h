// Readable failure messages for Result and SystemError in test assertions.
// Every test file that compares a Result includes this, so that all of them
// print a Result the same way.
#pragma once

#include <ostream>

#include <gtest/gtest.h>

#include "platform/result.h"

namespace tarnbrook {

inline void PrintTo(const SystemError& error, std::ostream* out) {
    *out << "error {" << error.code << ", \"" << (error.call ? error.call : "") << "\"}";
}

template <typename T>
void PrintTo(const Result<T>& result, std::ostream* out) {
    if (!result) {
        PrintTo(result.Error(), out);
        return;
    }
    if constexpr (std::is_void_v<T>) {
        *out << "success";
    } else {
        *out << "value " << ::testing::PrintToString(result.Value());
    }
}

}  // namespace tarnbrook
