/*
 * Watches the library's folder and, for a cloud library, the drive's account and metadata, and
 * turns their reports into events for subscribers and results for metadata waiters. The callbacks
 * only post work to the library through m_relay, tagged with the generation IDs current when they
 * were made. Handlers compare these IDs with the present ones, so a report queued before a stop or
 * restart is dropped when it arrives. Once emit has seen an account change, ensureAccount fails
 * and each later event goes out as accountChanged.
 */
#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraRecords/library/LibraryObservers.h"

#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/DirectoryMonitor.h"
#include "VelmoraBase/log/Trovlog.h"

namespace velmora {

std::expected<void, Error> RecordLibrary::ensureAccount() const
{
    assertOnThread();
    // Comes first, so an account change already seen holds even if the drive now names the right
    // account again.
    if (m_accountInvalidated)
        return std::unexpected(RecordLibraryError::accountChanged());
    if (m_location.kind == LibraryLocation::Kind::local)
        return {};
    // A drive that is gone (unmounted, its folder moved away) names no
    // account at all: the library waits for it rather than giving up on it.
    if (m_drive.identityState && m_drive.identityState() == CloudIdentityState::unavailable)
        return std::unexpected(RecordLibraryError::unavailable(QStringLiteral("cloud drive unavailable")));
    const std::optional<QString> current = LibraryLocation::currentAccountIdentity(m_drive);
    // An identity missing on either side counts as a change, since the accounts cannot be shown to
    // be the same.
    if (!m_location.accountIdentity || !current || *current != *m_location.accountIdentity)
        return std::unexpected(RecordLibraryError::accountChanged());
    return {};
}

RecordLibrary::Events RecordLibrary::events()
{
    assertOnThread();
    ensureObserving();
    const QUuid id = QUuid::createUuid();
    NewestValueStream<LibraryEvent>& stream = m_subscribers[id];
    // The termination callback may run inside finish() on this thread or on
    // the reader's thread: it only queues the removal.
    Events subscription = stream.subscribe([relay = m_relay, id] {
        // Queued work erases the stream on the library's thread, and not while the stream's own
        // finish() is still running.
        post(relay, [id](RecordLibrary& library) { library.removeSubscriber(id); });
    });
    // The event itself went out before this subscriber existed, so it is told at once.
    if (m_accountInvalidated)
        stream.send(LibraryEvent::accountChanged);
    return subscription;
}

void RecordLibrary::removeSubscriber(const QUuid& id)
{
    assertOnThread();
    // An ID that stopObserving has already taken out of the map is simply not found.
    m_subscribers.erase(id);
}

void RecordLibrary::emit(LibraryEvent event)
{
    ++m_observationRevision; // wraps
    if (event == LibraryEvent::accountChanged) {
        // Set before the waiters fail and before the delivered event is chosen, so both already
        // see the account as invalid.
        m_accountInvalidated = true;
        failMetadataWaiters(RecordLibraryError::accountChanged());
    }
    const LibraryEvent delivered = m_accountInvalidated ? LibraryEvent::accountChanged : event;
    for (const auto& [id, stream] : m_subscribers)
        stream.send(delivered);
}

void RecordLibrary::ensureObserving()
{
    assertOnThread();
    // The presenter doubles as the mark that observation is running, which makes repeated calls
    // harmless.
    if (m_presenter)
        return;
    // The new ID and the cleared state must be in place before any observer starts, because the
    // callbacks below capture the ID.
    m_observationID = QUuid::createUuid();
    m_observationRevision = 0;
    m_initialMetadataComplete = false;
    m_cloudMetadata.clear();
    m_cloudDriveUnavailable = false;

    const QUuid generation = m_observationID;
    m_presenter = std::make_unique<LibraryFilePresenter>(
        m_location.rootPath, m_clock, [relay = m_relay, generation](const DirectoryChange& change) {
            post(relay, [generation, rootMoved = change.rootMoved](RecordLibrary& library) {
                library.presenterChanged(generation, rootMoved);
            });
        });
    m_presenter->start();

    if (m_location.kind == LibraryLocation::Kind::iCloud) {
        if (m_drive.observeIdentity) {
            m_accountObserver = m_drive.observeIdentity([relay = m_relay, generation] {
                post(relay, [generation](RecordLibrary& library) { library.identityChanged(generation); });
            });
        }
        restartCloudMetadataObservation();
    }
}

void RecordLibrary::presenterChanged(const QUuid& generation, bool rootMoved)
{
    // After a stop there is no presenter. After a stop and a new start there is one, but the
    // generation differs, so an old notice is still dropped.
    if (!m_presenter || generation != m_observationID)
        return;
    // The next call finds the folder gone, reopens what is at the path and
    // fails with unavailable; until then the notice says only that files
    // may have changed.
    if (rootMoved)
        TROVLOG_INFO(
            Trovlog::general, "RecordLibrary: the folder at %s changed identity", m_location.rootPath);
    emit(LibraryEvent::changed);
}

void RecordLibrary::identityChanged(const QUuid& generation)
{
    if (!m_presenter || generation != m_observationID)
        return;
    // The drive tells of any change of its identity, its own going away
    // included; only another (or an untrustworthy) account ends the library.
    if (m_drive.identityState && m_drive.identityState() == CloudIdentityState::unavailable) {
        // Subscribers are told to look again, and their next call then learns from ensureAccount
        // that the drive is unavailable.
        emit(LibraryEvent::changed);
        return;
    }
    const std::optional<QString> current = LibraryLocation::currentAccountIdentity(m_drive);
    if (m_location.accountIdentity && current && *current == *m_location.accountIdentity) {
        emit(LibraryEvent::changed);
        return;
    }
    TROVLOG_WARNING(Trovlog::general, "RecordLibrary: the cloud drive's account changed");
    emit(LibraryEvent::accountChanged);
}

void RecordLibrary::restartCloudMetadataObservation()
{
    assertOnThread();
    if (m_cloudObserver) {
        m_cloudObserver->stop();
        m_cloudObserver.reset();
    }
    // Renewed before the new monitor exists, so lists already posted by the old one no longer
    // match.
    m_cloudObservationID = QUuid::createUuid();
    if (m_location.kind != LibraryLocation::Kind::iCloud)
        return;
    // Two IDs, because the metadata scan can be restarted while the folder observation goes on
    // under its own.
    const QUuid generation = m_observationID;
    const QUuid cloudGeneration = m_cloudObservationID;
    m_cloudObserver = std::make_unique<CloudMetadataMonitor>(m_location.rootPath, m_drive,
        [relay = m_relay, generation, cloudGeneration](
            std::vector<CloudDocumentMetadata> items, bool initialGatheringCompleted, bool driveAvailable) {
            post(relay,
                [items = std::move(items), initialGatheringCompleted, generation, cloudGeneration,
                    driveAvailable](RecordLibrary& library) mutable {
                    library.receiveCloudMetadata(std::move(items), initialGatheringCompleted, generation,
                        cloudGeneration, driveAvailable);
                });
        });
    m_cloudObserver->start();
}

void RecordLibrary::receiveCloudMetadata(std::vector<CloudDocumentMetadata> items,
    bool initialGatheringCompleted, const QUuid& generation, const std::optional<QUuid>& cloudGeneration,
    bool driveAvailable)
{
    assertOnThread();
    if (!m_presenter || generation != m_observationID)
        return;
    // Without a cloud generation, only the observation's own ID is checked.
    if (cloudGeneration && *cloudGeneration != m_cloudObservationID)
        return;
    // A drive that has gone reports an empty list that says nothing of the
    // files: the metadata stays as last seen and the library is unavailable
    // until the drive reports again.
    if (!driveAvailable) {
        // Only the first of several such reports in a row logs and emits.
        if (!m_cloudDriveUnavailable) {
            TROVLOG_WARNING(
                Trovlog::general, "RecordLibrary: the cloud drive of %s is unavailable", m_location.rootPath);
            m_cloudDriveUnavailable = true;
            emit(LibraryEvent::changed);
        }
        return;
    }
    m_cloudDriveUnavailable = false;
    // Until the first gathering is complete, a partial list would make files look absent, so it is
    // ignored. After that, each list is taken as it comes.
    if (!m_initialMetadataComplete && !initialGatheringCompleted)
        return;
    updateCloudMetadata(items);
    m_initialMetadataComplete = true;

    const LibraryMetadataCheckpoint reached = checkpoint();
    std::map<QUuid, MetadataWaiter> waiters;
    // Taken out of the member first, so a waiter added while results are delivered does not alter
    // the map being walked.
    waiters.swap(m_metadataWaiters);
    for (const auto& [id, timer] : m_metadataTimeouts)
        m_clock.cancel(timer);
    m_metadataTimeouts.clear();
    for (auto& [id, waiter] : waiters)
        waiter.result.fulfil(reached);
}

void RecordLibrary::updateCloudMetadata(const std::vector<CloudDocumentMetadata>& items)
{
    // Built aside and then put in place whole, so files missing from the new list disappear. Items
    // without a path inside the library are left out, and for a repeated path the last item wins.
    std::map<QString, CloudDocumentMetadata> byPath;
    for (const CloudDocumentMetadata& item : items) {
        if (const std::optional<QString> path = relativePath(item.path))
            byPath.insert_or_assign(*path, item);
    }
    m_cloudMetadata = std::move(byPath);
    emit(LibraryEvent::changed);
}

void RecordLibrary::stopObserving()
{
    assertOnThread();
    // New IDs make callbacks already queued by the old observers fail their generation check. The
    // metadata itself stays as last seen until ensureObserving clears it.
    m_observationID = QUuid::createUuid();
    m_cloudObservationID = QUuid::createUuid();
    m_initialMetadataComplete = false;
    // Only a running scan can say the drive is back.
    m_cloudDriveUnavailable = false;
    failMetadataWaiters(RecordLibraryError::unavailable(QStringLiteral("metadata observation stopped")));
    m_presenter.reset();
    m_accountObserver.reset();
    if (m_cloudObserver) {
        m_cloudObserver->stop();
        m_cloudObserver.reset();
    }
    std::map<QUuid, NewestValueStream<LibraryEvent>> subscribers;
    // Emptied before the streams finish, so termination callbacks that run during finish() cannot
    // disturb the loop.
    subscribers.swap(m_subscribers);
    for (const auto& [id, stream] : subscribers)
        stream.finish();
}

} // namespace velmora
