#pragma once

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceUnit.h"

#include <QHash>
#include <QList>
#include <QString>

namespace velmora {

struct LongSessionAnalysisWindow;
struct PostMeetingCapabilityProfile;

// Cuts a transcript into sentence units and packs them into analysis
// windows. Offsets and lengths count user-perceived characters. Pure; any
// thread.
class LongSessionSourceSegmenter {
public:
    // A unit is cut after every "。", "！", "？", "!", "?", "；", ";", after a
    // "." before white space or at the end of the text, after a line feed,
    // and after 520 characters at the latest. Units follow each other
    // without gaps but for the pieces left out: those that hold nothing but
    // white space, and those that are nothing but a note's Markdown (a
    // "## 2." heading number, a list's "1.", the "!" that opens an image,
    // a rule); they keep their ordinal, so ids ("S%06d") may skip numbers.
    // An empty text gives no units. `revisionSHA256` is stamped on every
    // unit.
    static QList<LongSessionSourceUnit> sourceUnits(const QString& raw, const QString& revisionSHA256);

    static constexpr qint64 kMaxUnitChars = 520;

    using UnitsByID = QHash<QString, LongSessionSourceUnit>;

    // The units by their ids; ids are unique within one transcript.
    static UnitsByID unitsByID(const QList<LongSessionSourceUnit>& units);

    // The windows over `units` of `raw` under `profile`, ids "W0001" on in
    // text order. A cloud profile sends a transcript within its whole limit
    // as one window without context when its rendered input fits. Otherwise
    // units are packed up to the core target (a core that reaches the hard
    // limit is closed at once), each core gets the profile's context on both
    // sides, and a window whose rendered input exceeds the input limit is
    // split until it fits or holds a single unit. No units give no windows.
    static QList<LongSessionAnalysisWindow> windows(const QList<LongSessionSourceUnit>& units,
        const QString& raw, const PostMeetingCapabilityProfile& profile);

    // The length of the window rendered as model input, counted from its
    // parts without building it; a unit counts with the span of its offsets.
    static qint64 extractionInputCharacterCount(
        const LongSessionAnalysisWindow& window, const UnitsByID& unitsByID);

    // The characters of `raw` from `start` up to `end`; empty unless
    // start < end and both lie within the text.
    static QString substring(const QString& raw, qint64 start, qint64 end);

    // Cuts a window into two halves of its known core units (the first
    // holding n/2 rounded down), "<id>-1" and "<id>-2", each with up to
    // `context` characters of `raw` on either side and the window's
    // recovery targets reduced to its own units. A window with fewer than
    // two known units comes back unchanged as the only element.
    static QList<LongSessionAnalysisWindow> splitWindow(const LongSessionAnalysisWindow& window,
        const UnitsByID& unitsByID, const QString& raw, qint64 context);
};

} // namespace velmora
