#include "VelmoraTrovik/values/LongSessionRecordArchive.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QStandardPaths>

#include <algorithm>

namespace velmora {

std::optional<QString> LongSessionRecordArchive::legacyDesktopBaseDirectory()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        return std::nullopt;
    return desktop + QStringLiteral("/Velmora Records");
}

OrderedMutex& LongSessionRecordArchive::synchronizationLock()
{
    static OrderedMutex lock(LockRank::longSessionArchiveSynchronization);
    return lock;
}

const QStringList& LongSessionRecordArchive::reservedDirectoryNames()
{
    static const QStringList names { QStringLiteral("Meeting_Velmora"), QStringLiteral("Personal_Velmora"),
        QStringLiteral("短录音"), QStringLiteral("短錄音"), QStringLiteral("Short Records") };
    return names;
}

std::optional<QString> LongSessionRecordArchive::normalizedConfiguredFolderName(
    const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    const QString normalized = TextTrimming::splitAtWhiteSpace(*name).join(u' ');
    if (normalized.isEmpty() || Graphemes::count(normalized) > 60)
        return std::nullopt;
    if (normalized == u"." || normalized == u".." || normalized.startsWith(u'.'))
        return std::nullopt;
    const bool reserved = std::ranges::any_of(reservedDirectoryNames(), [&](const QString& reservedName) {
        return normalized.compare(reservedName, Qt::CaseInsensitive) == 0;
    });
    if (reserved)
        return std::nullopt;
    if (normalized.contains(u'/') || normalized.contains(u'\\') || normalized.contains(u':'))
        return std::nullopt;
    if (UnicodeProperties::containsScalar(normalized,
            [](char32_t c) { return UnicodeProperties::isControl(c) || UnicodeProperties::isFormat(c); }))
        return std::nullopt;
    return normalized;
}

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

std::optional<QString> LongSessionRecordArchive::sessionIdentity(QStringView text)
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
    for (qsizetype i = *found + 1; i < lines.size(); ++i) {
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

} // namespace velmora
