// Stand-ins for the slice queue and the finalisation of an imported file,
// so this branch links on its own; the real ones replace this file.

#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"

namespace velmora {

QCoro::Task<> LongSessionCoordinator::runFileSliceQueue(
    LongSessionTranscriptStore, QString, QList<LongSessionFileSlice>, QDateTime, int, int)
{
    co_return;
}

QCoro::Task<> LongSessionCoordinator::finalizeFileTranscription(LongSessionTranscriptStore, QString, double)
{
    co_return;
}

} // namespace velmora
