#pragma once

#include "VelmoraTrovik/longsession/LongSessionOwnerKey.h"
#include "VelmoraTrovik/longsession/LongSessionSessionSlices.h"
#include "VelmoraTrovik/longsession/LongSessionScreenProperty.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSessionOwners.h"

#include <memory>

namespace velmora {

enum class LongSessionPhase;

// The tests' one place that builds the owners of a session model's state:
// the whole set, as the coordinator builds it, for a test that stands in for
// the roads telling the owners what happened. The owners keep nothing beside
// the model's slices, so a set built for one call writes what any other set
// over the same model (the coordinator's included) would. It also places
// what no owner's happening makes, for the cases that start from it: a
// property marked changed without a write, the phase no step leads to and a
// live tail as given.
struct LongSessionOwnersTestFixture {
    static LongSessionSessionOwners ownersOf(LongSessionSessionModel& model)
    {
        return LongSessionSessionOwners(LongSessionOwnerKey(), model);
    }
    // The same set, held where a test keeps it beside what it builds.
    static std::unique_ptr<LongSessionSessionOwners> heldOwnersOf(LongSessionSessionModel& model)
    {
        return std::make_unique<LongSessionSessionOwners>(LongSessionOwnerKey(), model);
    }
    // `property` is announced as changed without a write, to check each
    // one's signals.
    static void markChanged(LongSessionSessionModel& model, LongSessionScreenProperty property)
    {
        model.announcer(LongSessionOwnerKey()).changed(property);
    }
    // The one phase no road's step leads to (cancelled), placed for the cases
    // that show how the screen reads it.
    static void placeUnreachablePhase(LongSessionSessionModel& model, LongSessionPhase phase)
    {
        model.placeUnreachablePhase(LongSessionOwnerKey(), phase);
    }
    // The live tail the next segment is heard after is `text` as given, not
    // as a published piece would leave it.
    static void placePreContextualText(LongSessionSessionModel& model, QString text)
    {
        model.slices(LongSessionOwnerKey()).binding.revision.preContextualText = std::move(text);
    }
};

namespace test {

// The owners over `model`, for a test standing in for the roads.
inline LongSessionSessionOwners owners(LongSessionSessionModel& model)
{
    return LongSessionOwnersTestFixture::ownersOf(model);
}

} // namespace test
} // namespace velmora
