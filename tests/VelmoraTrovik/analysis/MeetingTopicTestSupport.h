#pragma once

// Source units and windows for the meeting topic readers: unit n is
// "S%06d", starts at n * 100 and says "Point n: the budget stays at 300."
// (digits only, so the number check stays literal).

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"

#include "VelmoraBase/format/CFormat.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace velmora::test {

inline QString unitID(int n)
{
    return cformat("S%06d", n);
}

inline QStringList unitIDs(int first, int last)
{
    QStringList ids;
    for (int n = first; n <= last; ++n)
        ids.append(unitID(n));
    return ids;
}

inline LongSessionSourceUnit meetingUnit(int n)
{
    LongSessionSourceUnit unit;
    unit.id = unitID(n);
    unit.sourceRevisionSHA256 = QString(64, u'a');
    unit.startChar = n * 100;
    unit.text = QStringLiteral("Point %1: the budget stays at 300.").arg(n);
    unit.endChar = unit.startChar + unit.text.size();
    return unit;
}

inline LongSessionSourceSegmenter::UnitsByID meetingUnits(int first, int last)
{
    LongSessionSourceSegmenter::UnitsByID units;
    for (int n = first; n <= last; ++n)
        units.insert(unitID(n), meetingUnit(n));
    return units;
}

inline LongSessionAnalysisWindow coreWindow(const QString& id, int first, int last)
{
    LongSessionAnalysisWindow window;
    window.id = id;
    window.coreSourceIDs = unitIDs(first, last);
    window.coreStartChar = first * 100;
    window.coreEndChar = last * 100 + 40;
    return window;
}

inline QSet<QString> idSet(const QStringList& ids)
{
    return QSet<QString>(ids.cbegin(), ids.cend());
}

} // namespace velmora::test
