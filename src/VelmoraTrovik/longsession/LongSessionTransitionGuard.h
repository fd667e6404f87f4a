#pragma once

#include "VelmoraTrovik/longsession/LongSessionFileTransition.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmora {

// What the transition guard reads of the others' pending work before it
// lets a mode switch in, each given by its owner.
//
// Thread rule: main thread only.
struct LongSessionTransitionGuardContext {
    // The live segments road: finished records still waiting for their
    // write, and the write of them, awaited on the store's writer.
    std::function<bool()> hasPendingLiveSegmentPersists;
    std::function<QCoro::Task<>()> flushLiveSegmentPersists;
    // The live road: a continuation whose save waits, and whether records
    // still wait for their write with no capture left to write them later.
    std::function<bool()> hasPendingContinuationSave;
    std::function<bool()> hasUnwrittenRecordsWithoutCapture;
};

// The guard that lets one mode switch at a time (a live start, a discard, a
// deletion, the quit close) claim the file transcription slot. It owns the
// claim, LongSessionFileTransition, and is its one writer; the file road
// reads it.
//
// Thread rule: main thread only.
class LongSessionTransitionGuard final : public QObject {
public:
    explicit LongSessionTransitionGuard(LongSessionTransitionGuardContext context);
    ~LongSessionTransitionGuard() override;

    // A new claim, or none while another is held. Unless
    // `allowPendingContinuationDeletion` (a switch that deletes the session
    // anyway), records waiting for their write are written first, and the
    // claim is refused while a continuation waits for its save or while
    // records stay unwritten with no capture to write them later.
    QCoro::Task<std::optional<QUuid>> begin(bool allowPendingContinuationDeletion);
    // Lets the claim `id` go; a newer claim stays.
    void end(const QUuid& id);
    // Runs `work` under the claim in place, which stays with its owner, or
    // else under one of its own taken as begin(false) takes it and let go on
    // every way out; nothing runs when no claim can be had.
    QCoro::Task<> underHeldOrOwnClaim(std::function<QCoro::Task<>(QUuid transition)> work);

    const LongSessionFileTransition& transition() const { return m_transition; }

private:
    const LongSessionTransitionGuardContext m_context;
    LongSessionFileTransition m_transition;
};

} // namespace velmora
