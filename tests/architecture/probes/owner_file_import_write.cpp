// Compiled as if it belonged to a road of the long session: the file
// import's items have one writer, LongSessionFileImportState, and a road
// reads them through the model's const getters, so a road that drops the
// staged file it reads must not compile (owner_write_allowed.cpp, which
// compiles, writes through the owners alone).
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

int ownerProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionFileImportState& fileImport)
{
    fileImport.importStaged(QStringLiteral("/tmp/talk.wav"));
    model.pendingImportURL().reset();
    return model.pendingImportURL() ? 1 : 0;
}
