#pragma once

#include <QList>
#include <QString>

namespace velmora {

// One sentence unit of a transcript: "S000001", "S000002", … in text order,
// the revision of the text it was cut from, its half-open range of
// user-perceived characters and the text of that range, not trimmed.
struct LongSessionSourceUnit {
    QString id;
    QString sourceRevisionSHA256;
    qint64 startChar = 0;
    qint64 endChar = 0;
    QString text;

    bool operator==(const LongSessionSourceUnit&) const = default;
};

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
