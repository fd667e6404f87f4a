#pragma once

#include "VelmoraTrovik/settings/DecodedSettingsCache.h"
#include "VelmoraTrovik/settings/SettingsGroup.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmora {

class UserDefaults;

// The settings of long sessions: typed views of their keys in the user
// defaults, read afresh at every call like every settings group (the keys'
// defaults are registered at launch with the application's settings).
// Instances are cheap; create one where these settings are needed.
class LongSessionSettings final : private SettingsGroup {
public:
    explicit LongSessionSettings(UserDefaults& defaults);

    // How the long-session window shows a running session ("minimal").
    QString displayModeStorage() const;
    void setDisplayModeStorage(const QString& value);
    // The record folder the next session is filed in; empty for the default.
    QString recordFolderNameStorage() const;
    void setRecordFolderNameStorage(const QString& value);
    // The summary purpose the last session started with ("meeting").
    QString lastPromptPurposeStorage() const;
    void setLastPromptPurposeStorage(const QString& value);
    bool showsDefaultRecordFolder() const;
    void setShowsDefaultRecordFolder(bool value);
    // The recognition language of long sessions as stored, also a value an
    // older version wrote; empty when none is stored (no default is
    // registered).
    QString recognitionLanguageStorage() const;
    void setRecognitionLanguageStorage(const QString& value);
    bool liveInsightsEnabled() const;
    void setLiveInsightsEnabled(bool value);
    // When recordings of a session may be cleaned up ("local_only").
    QString autoCleanPolicyStorage() const;
    void setAutoCleanPolicyStorage(const QString& value);

    // The cloud hosts on which the large-context models get the large
    // analysis budget; host names compared whole, in any case. Empty by
    // default.
    QStringList largeContextHosts() const;
    void setLargeContextHosts(const QStringList& hosts);

    // The saved record-folder order: a JSON array of folder names.
    QByteArray folderOrderData() const;
    void setFolderOrderData(const QByteArray& value);
    // The same decoded; empty when the blob is no JSON array of strings.
    // Read through a cache of the decoded blob.
    QStringList folderOrder() const;

private:
    mutable DecodedSettingsCache<QStringList> m_folderOrderCache;
};

} // namespace velmora
