/*
 * Converts the phase, task and deadline-stage enums to strings and back, tells final phases from
 * running ones, and measures elapsed time. Parsing goes through one template that calls the
 * toString overloads, so each raw value is spelled in a single place.
 */
#include "VelmoraTrovik/llm/StructureInference.h"

#include <array>

namespace velmora {

QString toString(StructureInferencePhase phase)
{
    switch (phase) {
    case StructureInferencePhase::created:
        return QStringLiteral("created");
    case StructureInferencePhase::validatingInput:
        return QStringLiteral("validatingInput");
    case StructureInferencePhase::admissionWaiting:
        return QStringLiteral("admissionWaiting");
    case StructureInferencePhase::queued:
        return QStringLiteral("queued");
    case StructureInferencePhase::loadingOrStarting:
        return QStringLiteral("loadingOrStarting");
    case StructureInferencePhase::generating:
        return QStringLiteral("generating");
    case StructureInferencePhase::completed:
        return QStringLiteral("completed");
    case StructureInferencePhase::failed:
        return QStringLiteral("failed");
    case StructureInferencePhase::deadline:
        return QStringLiteral("deadline");
    case StructureInferencePhase::cancelled:
        return QStringLiteral("cancelled");
    case StructureInferencePhase::coalesced:
        return QStringLiteral("coalesced");
    }
    // A value outside the enum reads as the first phase.
    return QStringLiteral("created");
}

QString toString(StructureInferenceTaskKind kind)
{
    switch (kind) {
    case StructureInferenceTaskKind::shortDelivery:
        return QStringLiteral("shortDelivery");
    case StructureInferenceTaskKind::userStructure:
        return QStringLiteral("userStructure");
    case StructureInferenceTaskKind::warmup:
        return QStringLiteral("warmup");
    }
    return QStringLiteral("shortDelivery");
}

QString toString(StructureDeadlineStage stage)
{
    // Anything but queue reads as provider, so a third stage would need its own branch here.
    return stage == StructureDeadlineStage::queue ? QStringLiteral("queue") : QStringLiteral("provider");
}

namespace {

// The toString overload is chosen by E, so the array's element type decides which strings are
// tried. The scan stops at the first match, and text that matches nothing gives nullopt.
template <class E, std::size_t N> std::optional<E> fromRaw(const QString& raw, const std::array<E, N>& all)
{
    for (E value : all) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<StructureInferencePhase> structureInferencePhaseFromString(const QString& raw)
{
    using P = StructureInferencePhase;
    // The list is kept by hand: a phase left out would still print but no longer parse. Its size
    // is deduced, so there is no count to update.
    return fromRaw(raw,
        std::array { P::created, P::validatingInput, P::admissionWaiting, P::queued, P::loadingOrStarting,
            P::generating, P::completed, P::failed, P::deadline, P::cancelled, P::coalesced });
}

std::optional<StructureInferenceTaskKind> structureInferenceTaskKindFromString(const QString& raw)
{
    using T = StructureInferenceTaskKind;
    return fromRaw(raw, std::array { T::shortDelivery, T::userStructure, T::warmup });
}

std::optional<StructureDeadlineStage> structureDeadlineStageFromString(const QString& raw)
{
    return fromRaw(raw, std::array { StructureDeadlineStage::queue, StructureDeadlineStage::provider });
}

bool isTerminal(StructureInferencePhase phase)
{
    using P = StructureInferencePhase;
    // The other six phases, created to generating, answer false, and so would a new phase until it
    // is named here.
    return phase == P::completed || phase == P::failed || phase == P::deadline || phase == P::cancelled
        || phase == P::coalesced;
}

qint64 nonNegativeMilliseconds(qint64 startNs, qint64 endNs)
{
    // Equal readings end here too, not just reversed ones.
    if (endNs <= startNs)
        return 0;
    // Division drops the remainder: 1,999,999 ns gives 1 and 999,999 ns gives 0. Separately
    // rounded parts can therefore add up to less than the total.
    return (endNs - startNs) / 1'000'000;
}

} // namespace velmora
