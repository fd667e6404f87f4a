#pragma once

#include <QString>

namespace velmora {

// The Python program the live client runs in the Qwen runtime: it loads the
// model once and answers JSON-line requests on standard input until its input
// ends. Written out before every helper start.
QString qwenLiveHelperScriptText();

} // namespace velmora
