// Compiled as if it belonged to a road of the long session: only the
// transcript's owner writes the transcript, and its writes are its own, so a
// road that puts the text in through the owner's write instead of telling it
// what happened must not compile (transcript_owner.cpp, which compiles, tells
// the owner instead).
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

int transcriptProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionTranscript& transcript)
{
    transcript.assignRawText(QStringLiteral("A piece."));
    return static_cast<int>(model.rawText().size());
}
