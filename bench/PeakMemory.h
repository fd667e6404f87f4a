#pragma once

#include <fstream>
#include <string>

namespace velmora::bench {

// Peak resident memory of this process in MiB (VmHWM); the memory of its
// child processes is not included. -1 when it cannot be read.
inline double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot
// be read.
inline long long statusKiB(const char* name)
{
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(name) + ':';
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(key.size()));
    }
    return -1;
}

// Resident memory of this process now in MiB (VmRSS); -1 when it cannot be
// read.
inline double residentMiB()
{
    const long long kib = statusKiB("VmRSS");
    return kib < 0 ? -1 : double(kib) / 1024.0;
}

// Starts a new peak: VmHWM falls back to the current resident size.
inline bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << '5';
    clear.flush();
    return bool(clear);
}

} // namespace velmora::bench
