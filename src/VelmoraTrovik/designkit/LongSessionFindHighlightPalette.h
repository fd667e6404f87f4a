#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"

#include <QColor>

namespace velmora {

// The fills of find matches in text views: the current match and every other
// match, stronger with increased contrast. Pure; any thread.
namespace LongSessionFindHighlightPalette {

QColor currentFill(VLAppearance appearance, bool increasedContrast);
QColor matchFill(VLAppearance appearance, bool increasedContrast);

} // namespace LongSessionFindHighlightPalette

} // namespace velmora
