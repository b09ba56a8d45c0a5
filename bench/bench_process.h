// What a benchmark reads of a program it started.
#pragma once

#include "tests/wintest/display_support.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <system_error>

// The CPU time of every thread of the process in ms, as the scheduler counts it: exact, where
// the clock-tick counts of /proc/PID/stat charge a whole tick to a program that wakes on it.
inline double process_cpu_ms(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto& task :
        std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream fields(wintest::read_text(task.path().string() + "/schedstat"));
        double ns = 0;
        if (fields >> ns)
            total += ns / 1e6;
    }
    return total;
}
