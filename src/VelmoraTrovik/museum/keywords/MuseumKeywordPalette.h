#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include <QColor>

// The colours of the keywords: a fixed palette whose light and dark variants
// both read well and whose neighbours differ as much as possible, and the
// stable slot each keyword holds in it. The palette is built once, on first
// use, and read from any thread afterwards.
namespace velmora::MuseumKeywordPalette {

struct Components {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;

    bool operator==(const Components&) const = default;
};

// The number of distinct swatches; later slots repeat them with rotated hues.
int size();

// Hue, saturation and brightness of a slot (a negative slot counts as 0),
// for the dark or the light appearance.
Components components(int slot, bool dark);
// The same as an opaque colour.
QColor color(int slot, bool dark);

// Repairs and completes the slots: a negative slot, or one that a keyword
// of smaller id already holds, is cleared; every enabled keyword not
// pending review without a slot then gets the lowest free one, in id order.
void assign(MuseumRules& rules);

} // namespace velmora::MuseumKeywordPalette
