#pragma once

#include "VelmoraTrovik/designkit/VLFont.h"

namespace velmora {

// The two places the recording header row appears: the short-dictation
// panel and the workbench title bar.
enum class RecordingHeaderPresentation { compact, titlebar };

// Measures of one presentation, in points.
struct RecordingHeaderGeometry {
    qreal stackSpacing;
    qreal horizontalPadding;
    qreal verticalPadding;
    qreal hitSquare;
    qreal discDiameter;
    qreal stopSquareSide;
    qreal glyphFontSize;
    VLFontWeight glyphFontWeight;
    qreal metricsFontSize;
    VLFontWeight metricsFontWeight;
    bool metricsCapsule;
    qreal metricsMinimumWidth; // 0: none
    int waveformBarCount;
    bool spreadsLevels;
    bool idleTrackExpands;

    static constexpr qreal kTrackHeight = 20;

    static RecordingHeaderGeometry of(RecordingHeaderPresentation presentation)
    {
        if (presentation == RecordingHeaderPresentation::titlebar)
            return { 8, 6, 4, 32, 24, 9, 11, VLFontWeight::semibold, 12, VLFontWeight::medium, false, 112, 1024, true,
                true };
        return { 6, 6, 2, 28, 22, 8, 10, VLFontWeight::semibold, 10, VLFontWeight::semibold, true, 0, 40, false,
            false };
    }
};

} // namespace velmora
