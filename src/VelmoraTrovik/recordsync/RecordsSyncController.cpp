/*
 * Follows the cloud record library while sync is on, and offers the desktop entry and the
 * presentation index for it. Start-up may first turn sync on by default; startMonitoring then
 * picks the library, opens the bridges and spawns runMonitor, which lists, requests downloads,
 * synchronizes the bridges and calls the change callback as events arrive. Blocking library calls
 * go through runBlocking. The controller can be destroyed while a coroutine is suspended, so code
 * that touches members after a co_await first checks a QPointer to it. Task entries such as
 * m_eventTask also serve as guards against a second run.
 */
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"

#include "VelmoraTrovik/recordsync/RecordsSyncControllerInternal.h"

#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace velmora {

namespace {

const char* outcomeName(DesktopRecordsEntry::Outcome::Kind kind)
{
    using Kind = DesktopRecordsEntry::Outcome::Kind;
    // There is no default case, so a compiler with switch warnings on can point out a newly added
    // kind. A value outside the listed ones ends at "unknown".
    switch (kind) {
    case Kind::preservedExistingFolder:
        return "preservedExistingFolder";
    case Kind::activeRootIsDesktop:
        return "activeRootIsDesktop";
    case Kind::alreadyLinked:
        return "alreadyLinked";
    case Kind::linked:
        return "linked";
    case Kind::skippedForeignItem:
        return "skippedForeignItem";
    }
    return "unknown";
}

} // namespace

// The later members are built from m_env, not from the moved-from parameter. Members are
// initialised in the order of their declaration, so m_env has to stay declared ahead of them.
RecordsSyncController::RecordsSyncController(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_copy(m_env.files, m_env.clock, m_env.drive, m_env.starterGuide)
    , m_isEnabled(m_env.defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey))
    , m_prefersSyncEnabled(RecordsSyncConfiguration::prefersSyncByDefault(m_env.defaults))
{
}

RecordsSyncController::~RecordsSyncController()
{
    // Cancelling does not wait for the coroutines to end; their own QPointer checks keep them off
    // the members once the controller is gone.
    for (std::optional<TaskHandle>* task :
        { &m_eventTask, &m_startupBootstrapTask, &m_initialDefaultBootstrapTask, &m_cloudPromptCheckTask }) {
        if (*task)
            (*task)->cancel();
    }
    m_accountObserver.reset();
    m_transitionBridges.reset();
    m_bridges.reset();
    if (m_monitoredLibrary)
        m_monitoredLibrary->stopObserving();
}

// Setting the notice it already has tells nobody, so callers may repeat a message freely.
void RecordsSyncController::setNotice(std::optional<QString> notice)
{
    if (m_notice == notice)
        return;
    m_notice = std::move(notice);
    changed();
}

void RecordsSyncController::setDidInitiateEnableFromHomePrompt(bool value)
{
    m_didInitiateEnableFromHomePrompt = value;
    changed();
}

void RecordsSyncController::setBusy(bool busy)
{
    m_isBusy = busy;
    changed();
}

// bootstrapDefaultSyncIfNeeded takes an empty result to mean that the account is unavailable.
std::optional<QByteArray> RecordsSyncController::identity() const
{
    return RecordsSyncConfiguration::identityData(m_env.drive);
}

AppLanguage RecordsSyncController::language() const
{
    // Without a preferredLanguages function the list is empty, and with no recognised setting
    // either the result is English.
    return resolvedLanguage(m_env.defaults.string(QStringLiteral("appLanguage")),
        m_env.preferredLanguages ? m_env.preferredLanguages() : QStringList {});
}

QString RecordsSyncController::accountUnavailableMessage() const
{
    return errorMessage(RecordsSyncConfiguration::SyncError::accountUnavailable, language());
}

// A recognised app setting wins; an absent or other value leaves the choice to the preferred list,
// whose first recognised entry decides. For "fr-FR", "zh_Hant_HK", "en-US" the first is passed
// over and the second gives zhTW.
AppLanguage RecordsSyncController::resolvedLanguage(
    const std::optional<QString>& appLanguage, const QStringList& preferred)
{
    if (appLanguage == QStringLiteral("zhCN"))
        return AppLanguage::zhCN;
    if (appLanguage == QStringLiteral("zhTW"))
        return AppLanguage::zhTW;
    if (appLanguage == QStringLiteral("en"))
        return AppLanguage::en;
    for (const QString& entry : preferred) {
        // Both spellings of a tag have to match the prefixes below: "zh_Hant_HK" becomes
        // "zh-hant-hk".
        const QString normalized = QString(entry).replace(u'_', u'-').toLower();
        // Tested before the bare "zh" prefix, which would match these as well. Only the start of
        // the tag counts, so "zh-Hans-HK" matches none of them and ends as zhCN.
        for (const char* traditional : { "zh-hant", "zh-tw", "zh-hk", "zh-mo" }) {
            if (normalized.startsWith(QLatin1StringView(traditional)))
                return AppLanguage::zhTW;
        }
        if (normalized.startsWith(QStringLiteral("zh")))
            return AppLanguage::zhCN;
        if (normalized.startsWith(QStringLiteral("en")))
            return AppLanguage::en;
    }
    return AppLanguage::en;
}

void RecordsSyncController::callOnChange()
{
    if (m_onChange)
        m_onChange();
}

void RecordsSyncController::stopObservingLater(std::shared_ptr<RecordLibraryHandle> library)
{
    if (!library)
        return;
    // On this thread, after what is queued here now: ending the drive's
    // watches from a worker could outlive the application's event loop.
    auto stop = [library = std::move(library)](CancellationToken) -> QCoro::Task<> {
        // The closure holds its own share of the handle, so the library outlives the caller
        // letting go of it.
        library->stopObserving();
        co_return;
    };
    (void)spawnTask(std::move(stop));
}

void RecordsSyncController::stopBridges()
{
    m_bridges.reset();
}

// ---- Start-up ----

void RecordsSyncController::scheduleStartupBootstrap(std::function<QCoro::Task<>(CancellationToken)> operation)
{
    // A newer start-up run replaces the earlier one, which is cancelled before its handle is
    // overwritten below.
    if (m_startupBootstrapTask)
        m_startupBootstrapTask->cancel();
    QPointer<RecordsSyncController> self(this);
    auto run = [self, operation = std::move(operation)](CancellationToken token) -> QCoro::Task<> {
        // A run cancelled, or whose controller went, before it began does
        // nothing: what it would touch may be gone.
        if (!self || token.isCancelled())
            co_return;
        QCoro::Task<> running = operation(token);
        co_await std::move(running);
        // Only this run's own entry is cleared; a newer one stays.
        if (self && self->m_startupBootstrapTask && self->m_startupBootstrapTask->token() == token)
            self->m_startupBootstrapTask.reset();
    };
    m_startupBootstrapTask = spawnTask(std::move(run));
}

void RecordsSyncController::cancelStartupBootstrap()
{
    // The entry is not reset here; a run that got under way clears it itself when it ends.
    if (m_startupBootstrapTask)
        m_startupBootstrapTask->cancel();
}

// Turns sync on by default at most once at a time: callers that arrive during a run wait for it
// instead of starting another. It does nothing when sync is already on or the defaults do not
// prefer it.
QCoro::Task<> RecordsSyncController::bootstrapDefaultSyncIfNeeded(bool silentWhenAccountUnavailable)
{
    if (m_isEnabled)
        co_return;
    if (!RecordsSyncConfiguration::prefersSyncByDefault(m_env.defaults))
        co_return;
    // The preference and the account watch are set before the account is looked at, so both hold
    // even when this call ends for want of an account.
    m_prefersSyncEnabled = true;
    changed();
    observeAccountChanges();
    if (m_initialDefaultBootstrapTask) {
        // Copied because the run resets the member as it ends, while this coroutine is still
        // waiting on the handle.
        const TaskHandle running = *m_initialDefaultBootstrapTask;
        co_await running.finished();
        co_return;
    }
    // Has to follow the test for a running bootstrap. The run below sets m_isBusy itself, so in
    // the other order a second caller could return at once instead of waiting for it.
    if (m_isBusy)
        co_return;
    QPointer<RecordsSyncController> self(this);
    // An injected runner stands in for the whole enable step: the account is not checked, and
    // neither the busy flag nor the notice is touched here.
    if (m_env.defaultBootstrapRunner) {
        auto run = [self, runner = m_env.defaultBootstrapRunner](CancellationToken token) -> QCoro::Task<> {
            if (self) {
                QCoro::Task<> running = runner();
                co_await std::move(running);
            }
            if (self && self->m_initialDefaultBootstrapTask && self->m_initialDefaultBootstrapTask->token() == token)
                self->m_initialDefaultBootstrapTask.reset();
        };
        m_initialDefaultBootstrapTask = spawnTask(std::move(run));
        const TaskHandle running = *m_initialDefaultBootstrapTask;
        co_await running.finished();
        co_return;
    }
    // Without an account nothing is spawned, and the silent flag decides whether the user is told.
    if (!identity()) {
        if (!silentWhenAccountUnavailable)
            setNotice(accountUnavailableMessage());
        co_return;
    }
    // Both fields are set directly, so observers get one change carrying both rather than one from
    // each setter.
    m_isBusy = true;
    m_notice.reset();
    changed();
    auto run = [self, silentWhenAccountUnavailable](CancellationToken token) -> QCoro::Task<> {
        if (self) {
            QCoro::Task<> enabling = self->performEnable(silentWhenAccountUnavailable, true, token);
            co_await std::move(enabling);
        }
        // The token comparison keeps a run that ends late from clearing the entry of a newer one.
        if (self && self->m_initialDefaultBootstrapTask && self->m_initialDefaultBootstrapTask->token() == token)
            self->m_initialDefaultBootstrapTask.reset();
    };
    m_initialDefaultBootstrapTask = spawnTask(std::move(run));
    const TaskHandle running = *m_initialDefaultBootstrapTask;
    co_await running.finished();
}

// ---- Monitoring ----

void RecordsSyncController::startMonitoring(std::function<void()> onChange)
{
    // Stored ahead of the early returns, so a call made while monitoring already runs still swaps
    // the callback.
    m_onChange = std::move(onChange);
    if (!m_isEnabled)
        return;
    // The entry outlives the monitor it belongs to, so after monitoring has ended by itself this
    // call starts nothing until the entry is cleared.
    if (m_eventTask)
        return;
    std::shared_ptr<RecordLibraryHandle> library;
    // A library from the factory is monitored without bridges or index; the block that opens them
    // below is skipped for it. A null handle without an error ends the call quietly.
    if (m_env.libraryFactory) {
        auto made = m_env.libraryFactory();
        if (!made) {
            setNotice(accountUnavailableMessage());
            return;
        }
        library = std::move(*made);
        if (!library)
            return;
    } else {
        // Three results are possible: an error is shown as an unavailable account, an empty value
        // means there is nothing to monitor, and a path goes on.
        const auto root = RecordsSyncConfiguration::managedRoot(m_env.defaults, m_env.drive);
        if (!root) {
            setNotice(accountUnavailableMessage());
            return;
        }
        if (!*root)
            return;
        // The comparison with rootPath is textual, so the path is cleaned first: "/x/lib/" and
        // "/x/lib" have to count as the same root for the present handle to be reused.
        const QString standardized = QDir::cleanPath(**root);
        if (m_monitoredLibrary && m_monitoredLibrary->location().rootPath == standardized) {
            library = m_monitoredLibrary;
        } else {
            const LibraryLocation location = LibraryLocation::make(standardized, LibraryLocation::Kind::iCloud,
                LibraryLocation::cloudDisplayName(language()), std::nullopt, &m_env.drive, language());
            library = std::make_shared<RecordLibraryHandle>(
                location, std::nullopt, m_env.drive, m_env.clock, m_env.rootAccess);
        }
    }
    m_monitoredLibrary = library;
    observeAccountChanges();

    if (!m_env.libraryFactory) {
        const LibraryLocation& location = library->location();
        // Bridges belong to one location. They are kept while it stays the same and replaced when
        // it differs.
        if (!m_bridges || m_bridges->location != location) {
            // A root that cannot be opened costs the bridges but not the monitoring, which is
            // still started below.
            auto opened = RootAccess::open(location.rootPath, m_env.rootAccess);
            if (!opened) {
                TROVLOG_ERROR(Trovlog::general(), "RecordsSync: library root unavailable error=%{public}s",
                    Error(opened.error()).typeName());
                m_bridges.reset();
            } else {
                m_bridges = std::make_unique<Bridges>(location, std::move(*opened));
            }
        }
        if (m_bridges) {
            // The two bridges are made once for each Bridges object but started on every pass
            // through here, whereas the index is opened anew each time.
            if (!m_bridges->folders) {
                m_bridges->folders
                    = std::make_shared<RecordFolderConfigurationBridge>(RecordFolderConfigurationBridge::Environment {
                        m_env.defaults, location, m_env.drive, m_bridges->root, m_env.files, m_env.clock,
                        m_env.notifications });
            }
            m_bridges->folders->start();
            if (!m_bridges->lexicon) {
                m_bridges->lexicon = std::make_shared<RecordLexiconBridge>(RecordLexiconBridge::Environment {
                    m_env.defaults, m_env.learnedStore, location, m_env.drive, m_bridges->root, m_env.clock,
                    m_env.notifications });
            }
            m_bridges->lexicon->start();
            m_bridges->index
                = IndexPublisher::open(location, m_env.drive, m_env.rootAccess, m_env.snapshotLoader);
        }
    }

    // Shared by the coroutine and its cancel callback, so it lives as long as either needs it. A
    // fresh one also starts with no requested paths, so downloads can be asked for again.
    auto monitor = std::make_shared<Monitor>();
    m_monitor = monitor;
    QPointer<RecordsSyncController> self(this);
    auto run = [self, library, monitor](CancellationToken token) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> monitoring = self->runMonitor(library, monitor, token);
        co_await std::move(monitoring);
    };
    m_eventTask = spawnTask(std::move(run));
}

QCoro::Task<> RecordsSyncController::synchronizeBridges()
{
    // A bridge dropped meanwhile releases its pass; the next is looked up
    // again.
    QPointer<RecordsSyncController> self(this);
    // Folders go before the lexicon. Both results are dropped on purpose of the flow: a failed
    // pass stops neither the other bridge nor the monitor, and the next event brings another try.
    if (m_bridges && m_bridges->folders) {
        QCoro::Task<Result<void>> pass = m_bridges->folders->synchronize();
        (void)co_await std::move(pass);
        // m_bridges is read again below, so the controller must still exist; after the last pass
        // no member is touched and no check is needed.
        if (!self)
            co_return;
    }
    if (m_bridges && m_bridges->lexicon) {
        QCoro::Task<Result<void>> pass = m_bridges->lexicon->synchronize();
        (void)co_await std::move(pass);
    }
}

// Touches no member of the controller, so it can run on after a co_await without checking that the
// controller still exists.
QCoro::Task<> RecordsSyncController::requestDownloads(std::shared_ptr<RecordLibraryHandle> library,
    std::vector<RecordSummary> summaries, std::shared_ptr<Monitor> monitor)
{
    for (const RecordSummary& summary : summaries) {
        if (summary.isDownloaded)
            continue;
        // Each path is asked for at most once per monitor. If b.md is still not downloaded at the
        // next listing, the insert fails and it is skipped; a load that failed is therefore not
        // repeated under this monitor either.
        if (!monitor->requested.insert(summary.relativePath).second)
            continue;
        // Reading a record the drive does not hold here asks for it.
        auto load = [library, path = summary.relativePath] { (void)library->load(path); };
        // The loads run one after another, each off this thread, since reading may block.
        co_await runBlocking(std::move(load));
    }
}

QCoro::Task<> RecordsSyncController::runMonitor(
    std::shared_ptr<RecordLibraryHandle> library, std::shared_ptr<Monitor> monitor, CancellationToken token)
{
    QPointer<RecordsSyncController> self(this);
    // Subscribing comes before the first listing, so a change that falls between the two still
    // arrives as an event instead of being missed.
    auto subscribe = [library] { return library->events(); };
    RecordLibrary::Events events = co_await runBlocking(std::move(subscribe));
    if (!self)
        co_return;
    monitor->events.emplace(std::move(events));
    // A cancel ends the wait for the next event.
    const CancellationRegistration onCancel = token.onCancel([monitor] {
        if (monitor->events)
            monitor->events->cancel();
    });
    auto list = [library] { return library->list(true); };
    auto listed = co_await runBlocking(std::move(list));
    if (!self)
        co_return;
    // Failure of this first listing ends monitoring with a notice. Later listings are treated more
    // gently: the loop just skips their downloads.
    if (!listed) {
        endMonitoring(library);
        setNotice(accountUnavailableMessage());
        co_return;
    }
    {
        QCoro::Task<> downloads = requestDownloads(library, std::move(*listed), monitor);
        co_await std::move(downloads);
    }
    if (!self)
        co_return;
    {
        QCoro::Task<> passes = synchronizeBridges();
        co_await std::move(passes);
    }
    if (!self)
        co_return;
    // The first call comes after the initial downloads and bridge passes, so the callback's owner
    // need not wait for an event to refresh.
    callOnChange();
    while (true) {
        const std::optional<LibraryEvent> event = co_await monitor->events->next();
        if (!self)
            co_return;
        // An empty event means that the stream has ended, which is also how a cancel gets the loop
        // out of its wait.
        if (!event || token.isCancelled())
            break;
        // After an account change the library is not read again: the notice is set first so the
        // callback already finds it, and then the loop ends.
        if (*event == LibraryEvent::accountChanged) {
            monitor->accountChangeTold = true;
            setNotice(accountUnavailableMessage());
            callOnChange();
            break;
        }
        {
            QCoro::Task<> passes = synchronizeBridges();
            co_await std::move(passes);
        }
        if (!self)
            co_return;
        // Listed after the bridge passes, so the listing reflects the state they leave behind.
        auto relist = [library] { return library->list(true); };
        auto relisted = co_await runBlocking(std::move(relist));
        if (!self)
            co_return;
        if (relisted) {
            QCoro::Task<> downloads = requestDownloads(library, std::move(*relisted), monitor);
            co_await std::move(downloads);
            if (!self)
                co_return;
        }
        // A cancel may have come during the passes or downloads; the callback is then not called
        // for a library being left.
        if (token.isCancelled())
            break;
        callOnChange();
    }
    // The returns above for a vanished controller skip this, because its destructor has already
    // stopped the monitored library.
    endMonitoring(library);
}

void RecordsSyncController::endMonitoring(const std::shared_ptr<RecordLibraryHandle>& library)
{
    // A switch may have put another library in the member meanwhile; that one must stay, while the
    // one this monitor used is stopped in either case.
    if (m_monitoredLibrary == library)
        m_monitoredLibrary.reset();
    stopObservingLater(library);
    // The task's entry stays: only a switch clears it.
}

// ---- Desktop entry ----

void RecordsSyncController::ensureDesktopEntry(bool afterCommittedTransition)
{
    // While a transition is under way the active root may still change, so ordinary calls are put
    // off. The call made after the commit passes even though the busy flag can still be set.
    if (!afterCommittedTransition && m_isBusy)
        return;
    const auto fail = [](const QString& typeName) {
        TROVLOG_ERROR(Trovlog::general(), "RecordsSync: desktop entry failed error=%{public}s", typeName);
    };
    const std::optional<QString> desktop = m_env.desktopRecords ? m_env.desktopRecords() : std::nullopt;
    if (!desktop) {
        fail(QStringLiteral("DesktopUnavailable"));
        return;
    }
    const std::optional<QString> container = m_env.drive.containerPath ? m_env.drive.containerPath() : std::nullopt;
    // With sync off, no local root recorded and a desktop link that leads into the cloud
    // container, the link is left as it is. A committed transition skips this test so that it can
    // update the entry.
    if (!m_isEnabled && !afterCommittedTransition
        && !m_env.defaults.string(RecordsSyncConfiguration::localRootKey)
        && DesktopRecordsEntry::isCloudContainerSymlink(*desktop, container))
        return;
    // An error is logged, whereas an empty value means that there is no active root to link and
    // ends the call quietly.
    const auto active = RecordsSyncConfiguration::activeRoot(m_env.defaults, m_env.drive, desktop, m_env.supportRoot);
    if (!active) {
        fail(active.error().typeName());
        return;
    }
    if (!*active)
        return;
    const auto outcome = DesktopRecordsEntry::ensure(
        **active, QFileInfo(*desktop).path(), m_env.clock.wallNow(), container, m_env.files);
    if (!outcome) {
        fail(outcome.error().typeName());
        return;
    }
    using Kind = DesktopRecordsEntry::Outcome::Kind;
    switch (outcome->kind) {
    case Kind::preservedExistingFolder:
        // The text carries the name of the user's preserved folder, hence the private marker in
        // the format.
        TROVLOG_INFO(Trovlog::general(), "RecordsSync: desktop entry updated outcome=%{private}s",
            QStringLiteral("%1(%2)").arg(QLatin1StringView(outcomeName(outcome->kind)), outcome->preservedFolder));
        break;
    case Kind::linked:
        TROVLOG_INFO(Trovlog::general(), "RecordsSync: desktop entry updated outcome=%{private}s",
            QString::fromLatin1(outcomeName(outcome->kind)));
        break;
    case Kind::skippedForeignItem:
        TROVLOG_ERROR(Trovlog::general(), "RecordsSync: desktop entry skipped; path occupied or library unavailable");
        break;
    // Nothing was changed on disk in these two cases, so nothing is logged.
    case Kind::activeRootIsDesktop:
    case Kind::alreadyLinked:
        break;
    }
}

// ---- Presentation index ----

QCoro::Task<> RecordsSyncController::publishPresentationIndexIfEnabled(QString sessionsDirectory)
{
    // The index exists only together with bridges, which a library from the factory does not get.
    if (!m_isEnabled || m_env.libraryFactory || !m_bridges || !m_bridges->index)
        co_return;
    // This share keeps the publisher alive across the co_await even if the bridges are dropped
    // meanwhile. The language is read beforehand too, so no member is needed afterwards.
    const std::shared_ptr<IndexPublisher> index = m_bridges->index;
    const AppLanguage titles = language();
    QCoro::Task<Result<void>> publishing = index->bridge.publish(std::move(sessionsDirectory), titles);
    const Result<void> published = co_await std::move(publishing);
    // Cancellation is an ordinary end of publishing and is not logged as a failure.
    if (!published && !published.error().isCancelled()) {
        TROVLOG_ERROR(Trovlog::general(), "RecordsSync: presentation index publish failed error=%{public}s",
            published.error().typeName());
    }
}

} // namespace velmora
