#include "VelmoraTrovik/values/StructureModeCatalog.h"

namespace velmora {

// Only the modes short dictation offers are built in here.
StructureMode StructureModeCatalog::mode(const QString& id)
{
    if (id == QLatin1String("one_liner")) {
        StructureMode mode;
        mode.id = QStringLiteral("one_liner");
        return mode;
    }
    return cleanTranscript();
}

QString StructureModeCatalog::promptVersion(const StructureMode& mode)
{
    return mode.id + QStringLiteral("-v1");
}

} // namespace velmora
