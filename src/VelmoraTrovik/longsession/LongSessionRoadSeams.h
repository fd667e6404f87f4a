#pragma once

#include <memory>

namespace velmora {

class LongSessionFileImportEngine;
class LongSessionFileSliceRecognition;
class LongSessionLiveCaptureStart;
class LongSessionNewSessionStore;

// What tests replace in the live-recording road; none: the application's
// own.
struct LongSessionLiveRecordingSeams {
    std::shared_ptr<LongSessionNewSessionStore> newSessionStore;
    std::shared_ptr<LongSessionLiveCaptureStart> captureStart;
};

// What tests replace in the file road; none set is the production road.
struct LongSessionFileImportSeams {
    std::shared_ptr<const LongSessionFileImportEngine> engine;
    std::shared_ptr<LongSessionFileSliceRecognition> sliceRecognition;
};

} // namespace velmora
