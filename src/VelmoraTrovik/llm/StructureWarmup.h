#pragma once

#include <QUuid>

#include <memory>

namespace velmora {

// The side of the structure warm-up that recognition touches: while any
// recognition hold lives, no local structure warm-up is submitted.
class StructureWarmup {
public:
    // Made by the structuring side before a recognition; holders only keep or
    // drop references. The last reference going away lifts the hold.
    class RecognitionHold {
    public:
        RecognitionHold();
        ~RecognitionHold();
        RecognitionHold(const RecognitionHold&) = delete;
        RecognitionHold& operator=(const RecognitionHold&) = delete;

        const QUuid id;
    };

    static std::shared_ptr<RecognitionHold> makeRecognitionHold()
    {
        return std::make_shared<RecognitionHold>();
    }
    // Whether any recognition hold is alive. Safe from any thread.
    static bool hasRecognitionHolds();
};

} // namespace velmora
