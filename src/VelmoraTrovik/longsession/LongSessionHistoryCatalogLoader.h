#pragma once

#include <QString>

#include <functional>

namespace velmora {

struct LongSessionHistoryCatalog;

// Reads the history catalog of a base folder, on a worker. Declared apart
// from the catalog so that the screen's environment can name it without
// the history rows' types.
using LongSessionHistoryCatalogLoader
    = std::function<LongSessionHistoryCatalog(const QString& baseDirectory)>;

} // namespace velmora
