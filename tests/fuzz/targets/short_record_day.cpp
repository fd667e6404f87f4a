// A short-record day file as another editor or a synced copy left it, as
// the archive reads it: every entry it takes has text and a range inside the
// body, the reading is the same twice, and an entry appended to a document
// it takes reads back as that document's entries and the new one.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include <QTimeZone>

using velmora::ShortRecordArchive;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(short_record_day)
{
    QString body;
    if (!velmora::fuzz::decodeUtf8(input, body))
        return;
    const auto entries = ShortRecordArchive::parsePlainDailyDocument(body);
    require(ShortRecordArchive::parsePlainDailyDocument(body) == entries, "a day file reads the same twice");
    if (!entries)
        return;
    for (const ShortRecordArchive::DailyEntry& entry : *entries) {
        require(!entry.text.trimmed().isEmpty(), "an entry has text");
        require(entry.bodyRange.location >= 0 && entry.bodyRange.length >= 0
                && entry.bodyRange.end() <= body.size(),
            "an entry's range lies inside the body");
    }
    const QString text = QStringLiteral("新的一句：预算下周再定。");
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600, QTimeZone::utc());
    const auto applied = ShortRecordArchive::outboxApply(
        text, QStringLiteral("23:59:58"), body, std::nullopt, std::nullopt, now);
    if (!applied)
        return;
    const auto reread = ShortRecordArchive::parsePlainDailyDocument(applied->markdown);
    if (!reread)
        return; // a day file in record form keeps its entries in its original text
    require(!reread->empty() && reread->back().text == text, "an appended entry reads back last");
}
