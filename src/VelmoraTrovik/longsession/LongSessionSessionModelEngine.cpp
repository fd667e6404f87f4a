#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModelState.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"

namespace velmora {

void LongSessionSessionModel::setSelectedEngine(std::optional<LongSessionEngine> engine)
{
    if (!engine)
        return;
    AppSettings& settings = m_state->environment.settings;
    m_selectedEngine = engine;
    markChanged(Property::selectedEngine);
    settings.setLongSessionDeliveryEngineStorage(toString(*engine));
    Q_EMIT settings.objectWillChange();
}

} // namespace velmora
