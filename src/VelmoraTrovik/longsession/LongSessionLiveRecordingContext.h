#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmora {

// The work of the other parts of the long session that the live road awaits
// before it goes on, each given by its owner when the road is built; one
// not given reads as a transition refused and work that ends at once. What
// the road tells the others goes out as its signals instead; the engines it
// asks itself.
//
// Thread rule: main thread only.
struct LongSessionLiveRecordingContext {
    // The transition guard: the one mode switch at a time a start holds,
    // none when another holds it or a continuation waits for its save; the
    // road says when it lets its own go (fileTransitionEnded).
    std::function<QCoro::Task<std::optional<QUuid>>()> beginFileTransition
        = []() -> QCoro::Task<std::optional<QUuid>> { co_return std::nullopt; };
    // The file road: under `transition`, its run and the engines stop;
    // false when the transition is no longer the current one.
    std::function<QCoro::Task<bool>(QUuid transition)> cancelAndWaitForFileTranscription
        = [](QUuid) -> QCoro::Task<bool> { co_return true; };

    // What the close of a drained session awaits. The discard's: a new
    // session in which nothing was recognised is unbound and its
    // never-written folder removed.
    std::function<QCoro::Task<>(AppLanguage lang)> discardEmptySession
        = [](AppLanguage) -> QCoro::Task<> { co_return; };
    // The records': the finished session's record is made from its store.
    std::function<QCoro::Task<>(QString sessionDirectory)> publishFinishedRecord
        = [](QString) -> QCoro::Task<> { co_return; };
    // The insights': the rolling insights of a complete session are finished.
    std::function<QCoro::Task<>()> finalizeRollingInsights = []() -> QCoro::Task<> { co_return; };
};

} // namespace velmora
