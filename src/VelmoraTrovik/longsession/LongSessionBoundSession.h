#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class LongSessionUIUpdateCoalescer;
class QwenLiveAsr;
struct LongSessionRecognitionConfiguration;

// What the roads working on the session bound to the screen once shared;
// the store, generation and continuation are the session binding's, the
// revision state is LongSessionRevisionState's, the recogniser the engines',
// the capture the live road's own and the segments of a capture the live
// segments road's. The coordinator
// owns the one instance and hands it to each road through its constructor;
// a road binds the members it works on. Members of heavy types are held
// through pointers, so that this header only declares them: a unit that
// uses one includes its header.
//
// Thread rule: main thread only.
struct LongSessionBoundSession final {
    LongSessionBoundSession();
    ~LongSessionBoundSession();
    LongSessionBoundSession(const LongSessionBoundSession&) = delete;
    LongSessionBoundSession& operator=(const LongSessionBoundSession&) = delete;
};

} // namespace velmora
