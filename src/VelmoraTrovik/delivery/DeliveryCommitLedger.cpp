#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>

namespace velmora {
namespace {

QString newUuid()
{
    return UuidText::format(QUuid::createUuid());
}

JsonValue optionalString(const std::optional<QString>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

// The journal's spelling of a directory: two paths to one directory (one
// through a symbolic link) are one commit scope.
QString resolvedPath(const QString& directory)
{
    const QFileInfo info(directory);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

DeliveryCommitLedger::DeliveryCommitLedger(Journal journal)
    : m_journal(std::move(journal)), m_owningThread(QThread::currentThread())
{
}

void DeliveryCommitLedger::assertOwningThread() const
{
    // The ledger has no lock; only the owning thread may touch it.
    Q_ASSERT(m_owningThread == QThread::currentThread());
}

std::optional<JsonObject> DeliveryCommitLedger::metadata(const SampleDirectory& sampleDirectory) const
{
    if (!sampleDirectory)
        return std::nullopt;
    return m_journal.metadata(*sampleDirectory);
}

std::optional<QString> DeliveryCommitLedger::scopedCommitSessionKey(
    const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID) const
{
    if (sampleDirectory)
        return m_journal.sessionID(*sampleDirectory).value_or(resolvedPath(*sampleDirectory));
    if (requestID)
        return QStringLiteral("request:") + *requestID;
    return std::nullopt;
}

QString DeliveryCommitLedger::commitSessionKey(
    const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID) const
{
    // A commit without any scope gets a key that can never repeat.
    return scopedCommitSessionKey(sampleDirectory, requestID)
        .value_or(QStringLiteral("unscoped:") + newUuid());
}

bool DeliveryCommitLedger::isCompleted(const QString& key) const
{
    return std::find(m_completedCommitScopes.begin(), m_completedCommitScopes.end(), key)
        != m_completedCommitScopes.end();
}

std::optional<QString> DeliveryCommitLedger::registerCommitScope(
    const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID)
{
    assertOwningThread();
    const auto key = scopedCommitSessionKey(sampleDirectory, requestID);
    if (!key)
        return std::nullopt;
    if (m_commitReservations.contains(*key))
        return key;
    if (const auto meta = metadata(sampleDirectory); meta && meta->contains(u"commitReceiptID"))
        return key;
    m_admittedCommitScopes.insert(*key);
    return key;
}

void DeliveryCommitLedger::retireCommitScope(const std::optional<QString>& key)
{
    if (!key)
        return;
    m_admittedCommitScopes.erase(*key);
    // A reserved commit that never finished must not finish later.
    if (m_commitReservations.contains(*key) && !isCompleted(*key))
        rememberCompletedCommit(*key);
}

std::optional<DeliveryCommitLedger::CommitReservation> DeliveryCommitLedger::reserveCommit(
    const QString& source, const QString& text, const QString& targetKind,
    const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID)
{
    assertOwningThread();
    const QString key = commitSessionKey(sampleDirectory, requestID);
    const QString incomingHash = Sha256::contentHash(text);
    if (const auto meta = metadata(sampleDirectory)) {
        const JsonValue* receipt = meta->find(u"commitReceiptID");
        if (const QString* id = receipt ? receipt->asString() : nullptr) {
            m_journal.emit(QStringLiteral("commit.duplicate.prevented"), requestID, sampleDirectory,
                JsonObject { { QStringLiteral("existingReceiptID"), *id },
                    { QStringLiteral("incomingContentHash"), incomingHash } });
            return std::nullopt;
        }
    }
    if (auto it = m_commitReservations.find(key); it != m_commitReservations.end()) {
        m_journal.emit(QStringLiteral("commit.duplicate.prevented"), requestID, sampleDirectory,
            JsonObject { { QStringLiteral("existingReservationID"), it->second.reservationID },
                { QStringLiteral("existingContentHash"), it->second.contentHash },
                { QStringLiteral("incomingContentHash"), incomingHash } });
        return std::nullopt;
    }
    const bool scoped = sampleDirectory || requestID;
    if (scoped && !m_admittedCommitScopes.contains(key))
        return std::nullopt;

    CommitReservation reservation { newUuid(), key, source, targetKind, incomingHash };
    m_commitReservations[key] = reservation;
    const qint64 length = Graphemes::count(text);
    m_journal.noteBatch(JsonObject { { QStringLiteral("pasteSource"), source },
                            { QStringLiteral("commitContentHash"), incomingHash },
                            { QStringLiteral("commitContentLength"), length } },
        sampleDirectory);
    m_journal.emit(QStringLiteral("commit.prepared"), requestID, sampleDirectory,
        JsonObject { { QStringLiteral("commitSource"), source }, { QStringLiteral("targetKind"), targetKind },
            { QStringLiteral("contentLength"), length }, { QStringLiteral("contentHash"), incomingHash } });
    m_journal.emit(QStringLiteral("commit.reserved"), requestID, sampleDirectory,
        JsonObject { { QStringLiteral("reservationID"), reservation.reservationID } });
    return reservation;
}

bool DeliveryCommitLedger::finishCommit(const CommitReservation& reservation, const QString& outcome,
    const QString& verification, const std::optional<QString>& insertedHash, const JsonObject& details,
    const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID)
{
    assertOwningThread();
    const auto supplied = scopedCommitSessionKey(sampleDirectory, requestID);
    if (supplied && *supplied != reservation.sessionKey) {
        m_journal.emit(QStringLiteral("commit.session_mismatch.prevented"), requestID, sampleDirectory,
            JsonObject { { QStringLiteral("reservationID"), reservation.reservationID },
                { QStringLiteral("expectedSessionKeyHash"), Sha256::contentHash(reservation.sessionKey) },
                { QStringLiteral("suppliedSessionKeyHash"), Sha256::contentHash(*supplied) } });
        return false;
    }
    if (!supplied && !reservation.sessionKey.startsWith(QStringLiteral("unscoped:")))
        return false;
    const auto held = m_commitReservations.find(reservation.sessionKey);
    if (held == m_commitReservations.end() || held->second != reservation)
        return false;
    if (isCompleted(reservation.sessionKey))
        return false;
    if (const auto meta = metadata(sampleDirectory)) {
        if (const JsonValue* receipt = meta->find(u"commitReceiptID")) {
            const QString* id = receipt->asString();
            m_journal.emit(QStringLiteral("commit.duplicate.prevented"), requestID, sampleDirectory,
                JsonObject { { QStringLiteral("existingReceiptID"), id ? *id : QStringLiteral("unknown") } });
            return false;
        }
    }

    const QString receiptID = newUuid();
    m_journal.noteBatch(JsonObject { { QStringLiteral("commitReceiptID"), receiptID } }, sampleDirectory);
    m_journal.noteBatch(JsonObject { { QStringLiteral("commitOutcome"), outcome } }, sampleDirectory);
    m_journal.noteBatch(
        JsonObject { { QStringLiteral("commitTargetKind"), reservation.targetKind } }, sampleDirectory);
    JsonObject payload { { QStringLiteral("receiptID"), receiptID },
        { QStringLiteral("reservationID"), reservation.reservationID },
        { QStringLiteral("outcome"), outcome }, { QStringLiteral("commitSource"), reservation.source },
        { QStringLiteral("targetKind"), reservation.targetKind },
        { QStringLiteral("contentHash"), reservation.contentHash },
        { QStringLiteral("verification"), verification },
        { QStringLiteral("insertedHash"), optionalString(insertedHash) } };
    for (const auto& member : details.members())
        payload.insert(member.key, member.value);
    m_journal.emit(QStringLiteral("commit.terminal"), requestID, sampleDirectory, payload);
    rememberCompletedCommit(reservation.sessionKey);
    return true;
}

void DeliveryCommitLedger::rememberCompletedCommit(const QString& key)
{
    m_admittedCommitScopes.erase(key);
    m_completedCommitScopes.push_back(key);
    while (m_completedCommitScopes.size() > static_cast<size_t>(kCompletedCommitMemory)) {
        m_commitReservations.erase(m_completedCommitScopes.front());
        m_completedCommitScopes.pop_front();
    }
}

} // namespace velmora
