/*
 * Turns a step count into a bar's look: 3 of 4 gives 0.75, and 5 of 4 is held at 1.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionTaskProgress.h"

#include <algorithm>

namespace velmora::LongSessionTaskProgress {

Look inlineLook(int current, int total, bool reduceMotion)
{
    if (total < 1)
        return Look { true, reduceMotion, 0 };
    return Look { false, false, double(std::clamp(current, 0, total)) / double(total) };
}

} // namespace velmora::LongSessionTaskProgress
