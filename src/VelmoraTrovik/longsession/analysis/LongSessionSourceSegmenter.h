#pragma once

#include "VelmoraTrovik/longsession/analysis/LongSessionAnalysisWindow.h"
#include "VelmoraTrovik/longsession/analysis/LongSessionSourceUnit.h"

#include <QHash>
#include <QList>
#include <QString>

namespace velmora {

// Cuts a transcript into sentence units. Pure; any thread.
class LongSessionSourceSegmenter {
public:
    // A unit is cut after every "。", "！", "？", "!", "?", "…" and line break,
    // and after 520 characters at the latest. Units follow each other without
    // gaps; only ranges that hold nothing but white space are left out (and
    // take no id). A text without any unit gives none. `revisionSHA256` is
    // stamped on every unit.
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
