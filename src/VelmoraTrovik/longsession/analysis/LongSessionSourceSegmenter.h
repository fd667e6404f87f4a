#pragma once

#include "VelmoraTrovik/longsession/analysis/LongSessionSourceUnit.h"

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
};

} // namespace velmora
