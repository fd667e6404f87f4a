#pragma once

#include "VelmoraBase/json/JsonReader.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class JsonValue;

// A run of consecutive source units that one extraction call reads as its
// core, with raw text on either side as read-only context (which carries no
// unit ids, so nothing can cite it). Offsets count user-perceived
// characters. A plain value; any thread.
struct LongSessionAnalysisWindow {
    // "W" and the 1-based position in the plan, four digits or more
    // ("W0001"); pieces of a split window add "-1"/"-2" or "-F1", "-F2", ...
    QString id;
    // The core's unit ids in text order; never empty.
    QStringList coreSourceIDs;
    qint64 coreStartChar = 0;
    qint64 coreEndChar = 0;
    QString contextBefore;
    QString contextAfter;
    // The core units a recovery extraction aims at. Absent on planned
    // windows; after a split it may be empty, which is not absent.
    std::optional<QStringList> recoveryTargetSourceIDs;

    bool operator==(const LongSessionAnalysisWindow&) const = default;

    // Keys in declaration order; an absent recovery list leaves its key out
    // (the two contexts are written even when empty).
    JsonValue toJson() const;
    static JsonReadResult<LongSessionAnalysisWindow> fromJson(const JsonReader& reader);
};

} // namespace velmora
