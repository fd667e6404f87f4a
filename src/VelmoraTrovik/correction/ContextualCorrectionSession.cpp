/*
 * Revises text with a stored session: a configuration plus the policy version, lexicon digest and
 * snapshot digest recorded with it. A revision runs only if the snapshot can be had exactly as
 * recorded, from the cache or rebuilt from the current lexicon; otherwise there is no result. The
 * cache is shared behind a lock.
 */
#include "VelmoraTrovik/correction/ContextualCorrectionSession.h"

#include "VelmoraTrovik/correction/ASRPronunciationResources.h"
#include "VelmoraTrovik/correction/ContextualASRCorrectionSnapshot.h"

namespace velmora {

namespace {

using Correction = ContextualASRCorrection;

const QString& configurationKey()
{
    static const QString key = QStringLiteral("configuration");
    return key;
}

// A missing value or one of another type reads as empty, so it does not make the whole session
// unreadable.
QString stringOrEmpty(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

std::shared_ptr<const ContextualASRCorrection::Snapshot> ContextualCorrectionSession::SnapshotCache::snapshot(
    const ContextualCorrectionSession& session) const
{
    std::lock_guard lock(m_lock);
    const auto entry = m_values.constFind(session.digest);
    // The digest alone is not enough: a session read from JSON may carry a digest that does not
    // belong to its configuration, so the whole session is compared.
    if (entry == m_values.cend() || !(entry->session == session))
        return nullptr;
    return entry->snapshot;
}

void ContextualCorrectionSession::SnapshotCache::insert(
    std::shared_ptr<const ContextualASRCorrection::Snapshot> snapshot, const ContextualCorrectionSession& session)
{
    std::lock_guard lock(m_lock);
    // A digest is queued once, even if its entry is replaced; a second place in the queue would
    // evict the entry too early.
    if (!m_values.contains(session.digest))
        m_order.append(session.digest);
    m_values.insert(session.digest, Entry { session, std::move(snapshot) });
    // The oldest insertion goes first, however recently it was used. A caller that holds an
    // evicted snapshot keeps it alive through its shared pointer.
    while (m_order.size() > capacity)
        m_values.remove(m_order.takeFirst());
}

ContextualCorrectionSession::SnapshotCache& ContextualCorrectionSession::cache()
{
    static SnapshotCache shared;
    return shared;
}

std::optional<ContextualASRCorrection::Result> ContextualCorrectionSession::revise(const QString& text) const
{
    return revise(text, &ASRPronunciationResources::lexicon, cache());
}

std::optional<ContextualASRCorrection::Result> ContextualCorrectionSession::revise(
    const QString& text, const LexiconSource& lexicon, SnapshotCache& cache) const
{
    if (policyVersion != Correction::policyVersion)
        return std::nullopt;
    // A hit needs no lexicon, so the source is not even called.
    if (const auto cached = cache.snapshot(*this))
        return Correction::revise(text, *cached, configuration.scope, {});
    const ASRPronunciationLexicon& current = lexicon();
    // Checked before the build, which could not reach the recorded digest with another lexicon.
    if (!current.isValid() || current.digest() != lexiconDigest)
        return std::nullopt;
    auto built = Correction::Snapshot::make(configuration, current);
    // Catches a configuration that no longer yields the recorded digest; such a snapshot is never
    // cached.
    if (!built || built->digest != digest)
        return std::nullopt;
    auto snapshot = std::make_shared<const Correction::Snapshot>(std::move(*built));
    cache.insert(snapshot, *this);
    return Correction::revise(text, *snapshot, configuration.scope, {});
}

QJsonObject ContextualCorrectionSession::toJson() const
{
    return QJsonObject {
        { configurationKey(), configuration.toJson() },
        { QStringLiteral("policyVersion"), policyVersion },
        { QStringLiteral("lexiconDigest"), lexiconDigest },
        { QStringLiteral("digest"), digest },
    };
}

std::optional<ContextualCorrectionSession> ContextualCorrectionSession::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ContextualCorrectionSession session;
    const QJsonValue configuration = object.value(configurationKey());
    std::optional<Correction::Configuration> read
        = configuration.isObject() ? Correction::Configuration::fromJson(configuration.toObject()) : std::nullopt;
    // An unreadable configuration becomes an empty one with a marker scope, so the session and its
    // other fields still load.
    session.configuration = read ? std::move(*read) : Correction::Configuration { QStringLiteral("invalid"), {}, {} };
    session.policyVersion = stringOrEmpty(object, u"policyVersion");
    session.lexiconDigest = stringOrEmpty(object, u"lexiconDigest");
    session.digest = stringOrEmpty(object, u"digest");
    return session;
}

} // namespace velmora
