#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"

#include <QColor>

class QWidget;

namespace velmora {

// The inks the short-dictation panel and the workbench's recording controls
// draw text and marks with. Every ink is opaque sRGB; increased contrast
// folds the two softer inks into the transcript ink.
struct ShortPanelPalette {
    VLAppearance colorScheme = VLAppearance::light;
    bool increasedContrast = false;

    QColor ink() const;
    QColor inkSecondary() const;
    QColor transcriptInk() const;
    QColor transcriptProvisionalInk() const;

    bool operator==(const ShortPanelPalette&) const = default;

    // What `widget` draws with: the palette of the nearest ShortPanelAppearance
    // installed on it or an ancestor, else the light palette without
    // increased contrast.
    static ShortPanelPalette of(const QWidget* widget);
};

} // namespace velmora
