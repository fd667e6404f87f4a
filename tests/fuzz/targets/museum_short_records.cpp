// A short-record day file as the museum reads it for its chains: entries
// carry text and the file's day (or, with a time no clock shows, the distant
// past), the reading is the same twice, and the screening keeps at most its
// limit, each a long enough entry of the file.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/museum/chains/MuseumShortRecordReader.h"

#include <QTimeZone>
#include <QUrl>

using velmora::fuzz::require;
namespace Reader = velmora::MuseumShortRecordReader;

VELMORA_FUZZ_TARGET(museum_short_records)
{
    QString markdown;
    if (!velmora::fuzz::decodeUtf8(input, markdown))
        return;
    const QString day = QStringLiteral("2026-01-02");
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/records/短录音/2026/01/2026-01-02.md"));
    const QTimeZone zone("Asia/Shanghai");
    const auto entries = Reader::parse(markdown, day, file, zone);
    require(Reader::parse(markdown, day, file, zone) == entries, "a day file reads the same twice");
    for (const velmora::MuseumShortEntry& entry : entries) {
        require(!entry.text.trimmed().isEmpty(), "an entry has text");
        require(entry.fileURL == file, "an entry names its file");
        // A heading time no clock shows ("94:30") dates its entry in the
        // distant past, as an unreadable date does.
        const bool unreadable = entry.date == QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
        require(unreadable || entry.date.toTimeZone(zone).date() == QDate(2026, 1, 2),
            "an entry's time is on the file's day");
    }
    constexpr qsizetype limit = 5;
    const QStringList terms { QStringLiteral("预算"), QStringLiteral("budget") };
    const auto picked = Reader::candidates(entries, terms, {}, limit);
    require(picked.size() <= limit, "the screening keeps at most its limit");
    for (const velmora::MuseumShortEntry& entry : picked) {
        require(entries.contains(entry), "a candidate is an entry of the file");
        require(entry.text.size() >= Reader::kMinimumCandidateLength, "a candidate is long enough");
    }
}
