#pragma once

#include "VelmoraTrovik/correction/CorrectionSample.h"
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace velmora {

class NotificationCenter;

// The corrections the user taught by editing delivered text, counted per
// record folder and kept in one JSON file. A pair becomes a rule once it has
// been confirmed often enough. Every member is safe to call from any thread;
// change notices are posted on the main thread, never under the lock.
class LearnedCorrectionStore {
public:
    // One learned pair of a record folder (empty for none).
    struct Entry {
        QString folderName {};
        QString source {};
        QString replacement {};
        qint64 count = 0;
        QDateTime firstSeen {};
        QDateTime lastSeen {};
        QStringList contexts {};

        bool operator==(const Entry&) const = default;
    };

    struct RuleGroup {
        struct Source {
            QString source;
            qint64 count = 0;
            bool isEligible = false;
            bool operator==(const Source&) const = default;
        };
        QString replacement;
        QList<Source> sources;
        bool operator==(const RuleGroup&) const = default;
    };

    static inline const QString kDidChangeNotification
        = QStringLiteral("Velmora.LearnedCorrectionStoreDidChange");
    static inline const QString kFileName = QStringLiteral("learned-corrections-v1.json");
    static constexpr int kMaximumEntries = 2000;
    static constexpr int kMaximumContexts = 5;

    LearnedCorrectionStore(const QString& directory, NotificationCenter& notifications);
    ~LearnedCorrectionStore();
    LearnedCorrectionStore(const LearnedCorrectionStore&) = delete;
    LearnedCorrectionStore& operator=(const LearnedCorrectionStore&) = delete;

    // Where the application keeps the store under its data folder.
    static QString defaultDirectory(const QString& applicationSupport);

    void record(const QList<CorrectionSample>& samples, const QString& folderName, const QDateTime& now);
    QList<UserLearnedCorrectionReviser::Rule> eligibleRules(const QString& folderName);
    QList<RuleGroup> activeRuleGroups(const QString& folderName);
    QList<Entry> allEntries();
    // True when the store changed; the notice is posted only then and when asked.
    bool replaceAllEntries(const QList<Entry>& entries, bool postNotification);
    void remove(const QString& folderName, const QString& source, const QString& replacement);
    void removeAll(const QString& folderName);
    void moveFolder(const QString& from, const QString& to);

    static int minimumConfirmations(qsizetype replacementLength);
    static QList<RuleGroup> groupedByReplacement(const QList<Entry>& entries);
    static qint64 score(const Entry& entry);
    static bool isEligible(const Entry& entry);

private:
    void loadLocked();
    void evictOverflowLocked();
    bool persistLocked(bool notify);
    QList<Entry> enabledEntriesLocked(const QString& folderName) const;
    QList<Entry> sortedLocked() const;
    void postOnMainThread();

    std::mutex m_lock;
    QString m_directory;
    NotificationCenter& m_notifications;
    QHash<QString, Entry> m_entries;
    bool m_loaded = false;
    // The unreadable file found at load, moved aside before the first write.
    bool m_moveAsidePending = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmora
