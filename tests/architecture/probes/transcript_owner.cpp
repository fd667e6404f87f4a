// Compiled as if it belonged to a road of the long session: a road tells the
// transcript's owner what happened and reads the session model, so this
// compiles (transcript_write.cpp, which must not, differs by its write).
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

int transcriptProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionTranscript& transcript)
{
    transcript.piecePublished(QStringLiteral("A piece."));
    return static_cast<int>(model.rawText().size());
}
