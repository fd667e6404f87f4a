// The bound session's title and pending record folder, forwarded to the
// coordinator's session housekeeping.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionSessionHousekeeping.h"

namespace velmora {

void LongSessionRoadCoordinator::renameSession(const QString& title)
{
    m_housekeeping->renameSession(title);
}

QCoro::Task<> LongSessionRoadCoordinator::renameSessionAsync(QString title)
{
    return m_housekeeping->renameSessionAsync(std::move(title));
}

QCoro::Task<> LongSessionRoadCoordinator::updatePendingRecordFolder(QString name)
{
    return m_housekeeping->updatePendingRecordFolder(std::move(name));
}

} // namespace velmora
