#pragma once

#include "VelmoraTrovik/app/TrovikApp.h"

#include <functional>

namespace velmora {

// The whole life of the application process: the single-instance claim,
// the application object and its event loop, the quit on a signal and the
// end of the background work. `prepare`, when set, adjusts the options
// after the arguments are in and before the application is built. Returns
// the process's exit code.
int runApplication(int argc, char* argv[], const std::function<void(TrovikApp::Options&)>& prepare = {});

} // namespace velmora
