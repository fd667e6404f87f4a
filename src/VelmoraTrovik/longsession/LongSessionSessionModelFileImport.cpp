#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/values/LongSessionMode.h"


#include <QFileInfo>

namespace velmora {

void LongSessionSessionModel::stagePendingImport(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    ChangeBatch batch(*this);
    setPendingImportURL(path);
    setPendingImportDisplayName(name);
    setSelectedFileName(name);
    setErrorMessage(std::nullopt);
    setMode(LongSessionMode::file);
}

} // namespace velmora
