#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QUuid>

#include <memory>

namespace velmora {

// The side of the structure warm-up that recognition touches: while any
// recognition hold lives, no local structure warm-up is submitted.
class StructureWarmup {
public:
    // Thrown by a warm-up's operation when, at its turn, it is no longer
    // wanted. The inference lane ends it as cancelled and does not count it
    // as a use of the model.
    struct Suppressed {
        enum class Kind { invalidated };
        Kind kind = Kind::invalidated;

        static Suppressed invalidated() { return {}; }
        bool operator==(const Suppressed&) const = default;
    };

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

QString errorDomain(const StructureWarmup::Suppressed& error);
int errorCode(const StructureWarmup::Suppressed& error);
QString errorMessage(const StructureWarmup::Suppressed& error, AppLanguage language);
bool errorIsCancellation(const StructureWarmup::Suppressed& error);

} // namespace velmora
