#pragma once

#include "VelmoraTrovik/llm/OllamaModelCatalog.h"

#include <QCoro/QCoroTask>

namespace velmora {

class AppSettings;

// The start-up check of the local structure model selections: a catalog of
// its own lists the daemon's models, and a selection of a model it does not
// list is cleared. A failed listing leaves every selection as it is.
QCoro::Task<> healLocalStructureModelsAtLaunch(
    AppSettings& settings, OllamaModelCatalog::Operations operations);

} // namespace velmora
