#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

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

const QStringList& defaultSystemDirectoryNames()
{
    static const QStringList names { QStringLiteral("Meeting_Velmora"), QStringLiteral("Personal_Velmora") };
    return names;
}

const QStringList& legacyDefaultCategoryNames()
{
    static const QStringList names { QStringLiteral("会议"), QStringLiteral("个人"),
        QStringLiteral("Meeting"), QStringLiteral("Personal") };
    return names;
}

bool containsNameIgnoringCase(const QStringList& names, const QString& name)
{
    return std::ranges::any_of(
        names, [&](const QString& member) { return name.compare(member, Qt::CaseInsensitive) == 0; });
}

bool isReservedDirectoryName(const QString& name)
{
    return containsNameIgnoringCase(reservedDirectoryNames(), name);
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
    if (isReservedDirectoryName(normalized))
        return std::nullopt;
    if (normalized.contains(u'/') || normalized.contains(u'\\') || normalized.contains(u':'))
        return std::nullopt;
    if (UnicodeProperties::containsScalar(normalized,
            [](char32_t c) { return UnicodeProperties::isControl(c) || UnicodeProperties::isFormat(c); }))
        return std::nullopt;
    return normalized;
}

} // namespace velmora::LongSessionRecordArchive
