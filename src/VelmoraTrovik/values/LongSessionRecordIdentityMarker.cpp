#include "VelmoraTrovik/values/LongSessionRecordIdentityMarker.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QStringList>

namespace velmora::LongSessionRecordDocument {

namespace {

bool isUuidText(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<QString> sessionIdentity(QStringView text, AfterMarker after)
{
    static constexpr QStringView marker = u"<!-- velmora-session:";
    static constexpr QStringView close = u" -->";
    // Each UTF-16 unit is at most three UTF-8 bytes, so only a long text
    // needs the exact count.
    if (text.size() * 3 > 20'000'000 && text.toUtf8().size() > 20'000'000)
        return std::nullopt;
    QString unified = text.toString();
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = unified.split(u'\n');
    std::optional<qsizetype> found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(marker))
            continue;
        if (found)
            return std::nullopt;
        found = i;
    }
    if (!found)
        return std::nullopt;
    for (qsizetype i = *found + 1; after == AfterMarker::blankOnly && i < lines.size(); ++i) {
        if (!TextTrimming::isBlank(lines[i]))
            return std::nullopt;
    }
    const QString line = TextTrimming::trimmedSpacesAndTabs(lines[*found]);
    if (!line.startsWith(marker) || !line.endsWith(close) || line.size() < marker.size() + close.size())
        return std::nullopt;
    const QStringView uuid
        = QStringView(line).sliced(marker.size(), line.size() - marker.size() - close.size());
    if (!isUuidText(uuid))
        return std::nullopt;
    return uuid.toString().toUpper();
}

} // namespace velmora::LongSessionRecordDocument
