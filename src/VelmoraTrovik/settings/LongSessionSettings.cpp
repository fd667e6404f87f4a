/*
 * Reads and writes the long-session preferences through the helpers of SettingsGroup, one key per
 * preference, with each getter naming its fallback beside the key. Strings pass through unchecked
 * in both directions, so turning a stored mode or policy into its enum is left to the caller. The
 * folder order alone is decoded here: folderOrder fetches the blob on each call, and the cache
 * decides whether decodeFolderOrder has to run.
 */
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora {

namespace {

// Turns the stored blob into folder names, all or nothing. An empty result therefore stands for no
// blob, malformed JSON, a JSON object, a mixed array or a truly empty array alike.
QStringList decodeFolderOrder(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isArray())
        return {};
    QStringList names;
    for (const QJsonValue& value : document.array()) {
        // One element of another type discards the names already collected: ["Work", 3] gives an
        // empty list, not "Work".
        if (!value.isString())
            return {};
        names.append(value.toString());
    }
    return names;
}

} // namespace

LongSessionSettings::LongSessionSettings(UserDefaults& defaults) : SettingsGroup(defaults, "LongSessionSettings") { }

QString LongSessionSettings::displayModeStorage() const
{
    // The key is repeated in the setter and must stay identical there, or written values are no
    // longer read back.
    return readString(QStringLiteral("longSessionDisplayMode"), QStringLiteral("minimal"));
}

void LongSessionSettings::setDisplayModeStorage(const QString& value)
{
    write(QStringLiteral("longSessionDisplayMode"), value);
}

QString LongSessionSettings::recordFolderNameStorage() const
{
    return readString(QStringLiteral("longSessionRecordFolderName"), QString());
}

void LongSessionSettings::setRecordFolderNameStorage(const QString& value)
{
    write(QStringLiteral("longSessionRecordFolderName"), value);
}

QString LongSessionSettings::lastPromptPurposeStorage() const
{
    return readString(QStringLiteral("longSessionLastPromptPurpose"), QStringLiteral("meeting"));
}

void LongSessionSettings::setLastPromptPurposeStorage(const QString& value)
{
    write(QStringLiteral("longSessionLastPromptPurpose"), value);
}

bool LongSessionSettings::showsDefaultRecordFolder() const
{
    return readBool(QStringLiteral("longSessionShowsDefaultRecordFolder"), true);
}

void LongSessionSettings::setShowsDefaultRecordFolder(bool value)
{
    write(QStringLiteral("longSessionShowsDefaultRecordFolder"), value);
}

QString LongSessionSettings::recognitionLanguageStorage() const
{
    return readString(QStringLiteral("longSessionRecognitionLanguage"), QString());
}

void LongSessionSettings::setRecognitionLanguageStorage(const QString& value)
{
    write(QStringLiteral("longSessionRecognitionLanguage"), value);
}

bool LongSessionSettings::liveInsightsEnabled() const
{
    return readBool(QStringLiteral("longSessionLiveInsightsEnabled"), false);
}

void LongSessionSettings::setLiveInsightsEnabled(bool value)
{
    write(QStringLiteral("longSessionLiveInsightsEnabled"), value);
}

QStringList LongSessionSettings::largeContextHosts() const
{
    return readStringList(QStringLiteral("longSessionLargeContextHosts"), {});
}

void LongSessionSettings::setLargeContextHosts(const QStringList& hosts)
{
    write(QStringLiteral("longSessionLargeContextHosts"), hosts);
}

QString LongSessionSettings::autoCleanPolicyStorage() const
{
    // The fallback is the raw value of LongSessionAutoCleanPolicy::localOnly and has to keep
    // matching that enum's toString.
    return readString(QStringLiteral("longSessionAutoCleanPolicy"), QStringLiteral("local_only"));
}

void LongSessionSettings::setAutoCleanPolicyStorage(const QString& value)
{
    write(QStringLiteral("longSessionAutoCleanPolicy"), value);
}

QByteArray LongSessionSettings::folderOrderData() const
{
    return readBlob(QStringLiteral("longSessionFolderOrderV1"), QByteArray());
}

void LongSessionSettings::setFolderOrderData(const QByteArray& value)
{
    write(QStringLiteral("longSessionFolderOrderV1"), value);
}

QStringList LongSessionSettings::folderOrder() const
{
    // The blob is read before the cache is asked, so a change made through another instance is
    // noticed by comparing bytes; setFolderOrderData needs no invalidation step.
    return m_folderOrderCache.value(folderOrderData(), decodeFolderOrder);
}

} // namespace velmora
