#pragma once

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceUnit.h"

#include <QHash>
#include <QList>
#include <QString>

namespace velmora {

// Cuts a transcript into sentence units. Pure; any thread.
class LongSessionSourceSegmenter {
public:
    // A unit is cut after every "。", "！", "？", "!", "?", "；", ";", after a
    // "." before white space or at the end of the text, after a line feed,
    // and after 520 characters at the latest. Units follow each other
    // without gaps; pieces that hold nothing but white space are left out
    // but keep their ordinal, so ids ("S%06d") may skip numbers. An empty
    // text gives no units. `revisionSHA256` is stamped on every unit.
    static QList<LongSessionSourceUnit> sourceUnits(const QString& raw, const QString& revisionSHA256);

    static constexpr qint64 kMaxUnitChars = 520;

    using UnitsByID = QHash<QString, LongSessionSourceUnit>;

    // Cuts a window into two halves of its known core units (the first
    // holding n/2 rounded down), "<id>-1" and "<id>-2", each with up to
    // `context` characters of `raw` on either side and the window's
    // recovery targets reduced to its own units. A window with fewer than
    // two known units comes back unchanged as the only element.
    static QList<LongSessionAnalysisWindow> splitWindow(const LongSessionAnalysisWindow& window,
        const UnitsByID& unitsByID, const QString& raw, qint64 context);
};

} // namespace velmora
