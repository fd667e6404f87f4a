// Compiled as if it belonged to a road of the long session: the owners are
// built by the composition root alone (and the tests' fixture), each with the
// owners' key, so a road that builds one over the model it was given must not
// compile (transcript_owner.cpp, which compiles, tells the owner it was
// given).
#include "VelmoraTrovik/longsession/LongSessionOwnerKey.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSessionOwners.h"

int ownerProbe(velmora::LongSessionSessionModel& model)
{
    velmora::LongSessionSessionOwners owners(velmora::LongSessionOwnerKey(), model);
    owners.transcript().piecePublished(QStringLiteral("A piece."));
    return static_cast<int>(model.rawText().size());
}
