/*
 * Creates a file import road on the heap and deletes it again, keeping new and delete together
 * where the included header completes the class.
 */
#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionFileImport* road) const
{
    // The destructor can only run properly on a complete type; deleting null does nothing.
    delete road;
}

LongSessionRoadPointer<LongSessionFileImport> makeLongSessionFileImport(LongSessionCoordinatorDependencies& services,
    LongSessionFileImportOwners owners, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    LongSessionFileImportContext context, LongSessionInsightsRoad& insights,
    const LongSessionFileTransition& fileTransition, LongSessionFileImportSeams seams)
{
    // Copying owners copies references, never the owners themselves, while context and seams are
    // moved on.
    return LongSessionRoadPointer<LongSessionFileImport>(new LongSessionFileImport(
        services, owners, engines, storeWriter, std::move(context), insights, fileTransition, std::move(seams)));
}

} // namespace velmora
