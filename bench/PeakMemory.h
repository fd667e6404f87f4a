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

} // namespace velmora::bench
