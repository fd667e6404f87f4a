#include "VelmoraTrovik/values/LongSessionRecordArchive.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QStandardPaths>

#include <algorithm>

namespace velmora::LongSessionRecordArchive {

std::optional<QString> legacyDesktopBaseDirectory()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        return std::nullopt;
    return desktop + QStringLiteral("/Velmora Records");
}

OrderedMutex& synchronizationLock()
{
    static OrderedMutex lock(LockRank::longSessionArchiveSynchronization);
    return lock;
}

const QStringList& reservedDirectoryNames()
{
    static const QStringList names { QStringLiteral("Meeting_Velmora"), QStringLiteral("Personal_Velmora"),
        QStringLiteral("短录音"), QStringLiteral("短錄音"), QStringLiteral("Short Records") };
    return names;
}

std::optional<QString> normalizedConfiguredFolderName(const std::optional<QString>& name)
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

} // namespace velmora::LongSessionRecordArchive
