#pragma once

#include <QCoro/QCoroTask>

#include <memory>

namespace velmora {

// Makes the pronunciation resources the revision of a transcript uses ready.
class LongSessionPronunciationPreparation {
public:
    virtual ~LongSessionPronunciationPreparation() = default;
    virtual QCoro::Task<> prepare() = 0;

    // The application's: the bundled dictionary, read and checked on a
    // worker thread the first time, at once afterwards.
    static std::shared_ptr<LongSessionPronunciationPreparation> bundled();
};

} // namespace velmora
