#pragma once

#include "VelmoraTrovik/capture/wechat/WeChatCaptureTypes.h"

#include <ostream>

namespace velmora {

// Readable window candidates in failure messages of the capture tests.
inline void PrintTo(const WeChatWindowCandidate& c, std::ostream* out)
{
    *out << "{" << c.windowID << ", pid " << c.ownerPID << ", \"" << c.ownerName.toStdString() << "\", \""
         << c.windowTitle.toStdString() << "\", " << c.bounds.x() << "," << c.bounds.y() << " "
         << c.bounds.width() << "x" << c.bounds.height() << "}";
}

} // namespace velmora
