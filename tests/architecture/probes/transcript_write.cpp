// Compiled as if it belonged to a road of the long session: only the
// transcript's owner writes the transcript, so a road that writes the
// session model's transcript itself must not compile (transcript_owner.cpp,
// which compiles, tells the owner instead).
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

int transcriptProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionTranscript&)
{
    model.appendRawBlock(QStringLiteral("A piece."));
    return static_cast<int>(model.rawText().size());
}
