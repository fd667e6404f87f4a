#pragma once

#include "VelmoraTrovik/correction/ContextualASRCorrection.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class ASRPronunciationLexicon;

// A glossary configuration bound to the versions that produced it. It
// travels with a dictation from recording to delivery (and in long-session
// manifests) and revises only while every recorded version still holds, so
// text is never corrected against a glossary other than the one frozen.
struct ContextualCorrectionSession {
    // As assembled by the caller; not necessarily canonical.
    ContextualASRCorrection::Configuration configuration {};
    // Revises only when this is `ContextualASRCorrection::policyVersion`.
    QString policyVersion {};
    QString lexiconDigest {};
    // Digest of the snapshot built from the configuration and that lexicon;
    // also the cache key.
    QString digest {};

    bool operator==(const ContextualCorrectionSession&) const = default;

    // Built snapshots shared by every session of the process.
    class SnapshotCache;
    static SnapshotCache& cache();

    // The revision of `text` with this session's glossary, or nothing when
    // the policy, the shared lexicon or the snapshot digest no longer match
    // (the caller then keeps its text). Never fails; any thread.
    std::optional<ContextualASRCorrection::Result> revise(const QString& text) const;

    // The same over another lexicon source and cache. The lexicon is asked
    // for only on a cache miss.
    using LexiconSource = std::function<const ASRPronunciationLexicon&()>;
    std::optional<ContextualASRCorrection::Result> revise(
        const QString& text, const LexiconSource& lexicon, SnapshotCache& cache) const;

    // All four keys, always.
    QJsonObject toJson() const;
    // Lenient key by key (a missing or mistyped key takes its fallback);
    // nothing only when the value is not an object.
    static std::optional<ContextualCorrectionSession> fromJson(const QJsonValue& value);
};

// Built snapshots shared by every session of the process: at most 32,
// oldest insertion evicted first; a hit does not refresh an entry.
// Thread-safe; the lock covers only the bookkeeping.
class ContextualCorrectionSession::SnapshotCache {
public:
    static constexpr qsizetype capacity = 32;

    // The snapshot stored under the session's digest, only when it was
    // stored for an equal session.
    std::shared_ptr<const ContextualASRCorrection::Snapshot> snapshot(
        const ContextualCorrectionSession& session) const;
    // Replaces any entry under the same digest, which keeps its age.
    void insert(std::shared_ptr<const ContextualASRCorrection::Snapshot> snapshot,
        const ContextualCorrectionSession& session);

private:
    struct Entry {
        ContextualCorrectionSession session;
        std::shared_ptr<const ContextualASRCorrection::Snapshot> snapshot;
    };
    mutable std::mutex m_lock;
    QHash<QString, Entry> m_values;
    QList<QString> m_order;
};

} // namespace velmora
