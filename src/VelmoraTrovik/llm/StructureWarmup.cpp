/*
 * Loads the selected local model ahead of use by sending it a one-token ping. A kick reads the
 * settings on the caller's thread, takes the current generation as its ticket and posts the
 * submission to the coordinator's thread, whose lane later runs the ping. Beginning a recognition
 * hold or a long-session suspension raises the generation, so earlier tickets stay stale even
 * after the hold or suspension ends. The ticket is tested at submission and again at the ping's
 * turn. The mutex covers just the shared state; the installed callbacks run outside it, on copies.
 */
#include "VelmoraTrovik/llm/StructureWarmup.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/llm/LLMProvider.h"
#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QMetaObject>
#include <QPointer>

#include <mutex>
#include <set>

namespace velmora {

namespace {

struct WarmupState {
    std::mutex lock;
    bool suspendedForLongSession = false;
    // Ids of the living holds. A set lets holds overlap: with two begun and one ended, one id
    // remains and warm-ups stay off.
    std::set<QUuid> recognitionHolds;
    // Goes up when a hold or a suspension begins, not when it ends. A kick at 4 carries ticket 4;
    // a hold makes this 5, and once that hold is gone 4 still differs from 5, so the old warm-up
    // is dropped.
    quint64 generation = 0;
    std::optional<StructureWarmup::Services> services;
};

WarmupState& state()
{
    static WarmupState instance;
    return instance;
}

// Whether a warm-up of that ticket is still wanted.
bool ticketIsCurrent(quint64 ticket)
{
    WarmupState& s = state();
    std::lock_guard guard(s.lock);
    return !s.suspendedForLongSession && s.recognitionHolds.empty() && s.generation == ticket;
}

// Hands out a copy so that the callbacks run with the lock released: the mutex is not recursive,
// and a callback re-entering this class under it would deadlock. The coordinator is copied as a
// bare pointer, which does not keep it alive.
std::optional<StructureWarmup::Services> services()
{
    WarmupState& s = state();
    std::lock_guard guard(s.lock);
    return s.services;
}

} // namespace

StructureWarmup::RecognitionHold::RecognitionHold() : id(QUuid::createUuid())
{
    LocalStructureInferenceCoordinator* coordinator = nullptr;
    {
        WarmupState& s = state();
        std::lock_guard guard(s.lock);
        // The id and the new generation are set under one lock before the cancel is posted:
        // tickets tested from here on already fail, and the cancel deals with warm-ups that had
        // passed their test.
        s.recognitionHolds.insert(id);
        ++s.generation;
        coordinator = s.services ? s.services->coordinator : nullptr;
    }
    // A warm-up already waiting or running gives way at once: its request
    // is aborted, so recognition never queues behind a slow model server.
    if (coordinator) {
        QMetaObject::invokeMethod(
            coordinator,
            [lane = QPointer(coordinator)] {
                if (lane)
                    lane->cancelWarmups();
            },
            Qt::QueuedConnection);
    }
}

StructureWarmup::RecognitionHold::~RecognitionHold()
{
    WarmupState& s = state();
    std::lock_guard guard(s.lock);
    s.recognitionHolds.erase(id);
}

void StructureWarmup::install(Services installed)
{
    WarmupState& s = state();
    std::lock_guard guard(s.lock);
    s.services = std::move(installed);
}

void StructureWarmup::uninstall()
{
    WarmupState& s = state();
    std::lock_guard guard(s.lock);
    s.services.reset();
}

std::shared_ptr<StructureWarmup::RecognitionHold> StructureWarmup::beginRecognitionHold()
{
    return std::make_shared<RecognitionHold>();
}

bool StructureWarmup::hasRecognitionHolds()
{
    WarmupState& s = state();
    std::lock_guard guard(s.lock);
    return !s.recognitionHolds.empty();
}

bool StructureWarmup::isSuspendedForLongSession()
{
    WarmupState& s = state();
    std::lock_guard guard(s.lock);
    return s.suspendedForLongSession;
}

void StructureWarmup::kickIfNeeded(const AppSettings& settings)
{
    quint64 ticket = 0;
    {
        WarmupState& s = state();
        std::lock_guard guard(s.lock);
        // Leaves before the settings and the configuration are read. The ticket is taken under the
        // same lock, so a hold begun right afterwards makes it stale.
        if (s.suspendedForLongSession || !s.recognitionHolds.empty()) {
            TROVLOG_DEBUG(
                Trovlog::general, "StructureWarmup: skipped (recognition or long session owns resources)");
            return;
        }
        ticket = s.generation;
    }
    const QString action = settings.postDictationActionStorage();
    // Any other stored action, an unknown value included, ends here without a warm-up.
    if (action != QLatin1String("structureThenPaste") && action != QLatin1String("pasteStructured"))
        return;
    if (settings.structureProviderStorage() == QLatin1String("cloud"))
        return;
    const std::optional<Services> installed = services();
    if (!installed || !installed->runtimeConfig)
        return;
    // Built before posting because `settings` is just a reference: the posted call carries the
    // finished configuration and does not depend on how long the settings live.
    StructurePipeline::StructureRuntimeConfig config = installed->runtimeConfig(settings);
    if (!config.localHTTPModel) {
        TROVLOG_DEBUG(Trovlog::general, "StructureWarmup: skipped (no selected local model)");
        return;
    }
    if (!LocalHTTPEndpointPolicy::isAllowedLoopbackBaseURL(config.localHTTPBaseURL)) {
        TROVLOG_DEBUG(Trovlog::general, "StructureWarmup: skipped non-loopback local URL");
        return;
    }
    if (!installed->coordinator)
        return;
    // The submission runs later, on the lane's thread, so a hold begun in
    // between still stops it.
    QMetaObject::invokeMethod(
        installed->coordinator,
        [config = std::move(config), ticket]() mutable { submitLocalWarmup(std::move(config), ticket); },
        Qt::QueuedConnection);
}

void StructureWarmup::submitLocalWarmup(StructurePipeline::StructureRuntimeConfig config, quint64 ticket)
{
    // Time has passed in the event queue: a hold may have begun or the services may have been
    // taken away, so both are asked anew instead of being carried over from the kick.
    if (!ticketIsCurrent(ticket) || !config.localHTTPModel)
        return;
    const std::optional<Services> installed = services();
    if (!installed || !installed->coordinator || !installed->makeLocalHTTPProvider
        || !installed->localResourceKey)
        return;
    std::shared_ptr<LLMProvider> provider = installed->makeLocalHTTPProvider(config);
    const QString model = *config.localHTTPModel;
    LLMCompletionOptions options;
    options.model = model;
    options.temperature = 0;
    // The reply's text is not looked at here, so one token is enough to make the model run.
    options.maxTokens = 1;
    options.timeout = kWarmupSeconds;

    // This lambda is a coroutine whose captures live in the closure, not in the coroutine frame:
    // whoever runs the operation must keep it until its task ends.
    LocalStructureInferenceCoordinator::Operation operation
        = [provider, options, ticket, model, language = installed->interfaceLanguage](
              CancellationToken token) -> QCoro::Task<Result<LLMCompletion>> {
        auto failed = [&language](const Error& error) -> Result<LLMCompletion> {
            TROVLOG_ERROR(Trovlog::general, "StructureWarmup: local ping failed %s",
                qPrintable(error.message(language())));
            return std::unexpected(error);
        };
        // The ping may have waited in the lane, so the ticket is tested at its turn too, before
        // the token and the provider: a stale warm-up ends as Suppressed even when its token is
        // also cancelled.
        if (!ticketIsCurrent(ticket))
            co_return failed(Error(Suppressed::invalidated()));
        if (token.isCancelled() || !provider)
            co_return failed(Error::cancelled());
        auto call = provider->complete(
            { LLMChatMessage { LLMChatMessage::Role::user, QStringLiteral("ping") } }, options, token);
        LLMResult answer = co_await std::move(call);
        if (!answer)
            co_return failed(Error(answer.error()));
        TROVLOG_INFO(Trovlog::general, "StructureWarmup: local model ready model=%s", qPrintable(model));
        co_return std::move(*answer);
    };
    // The lane gets the same 120 seconds as the request itself. When it declines the warm-up,
    // nothing is retried.
    const bool queued = installed->coordinator->submitWarmup(
        QUuid::createUuid(), installed->localResourceKey(config), kWarmupSeconds, {}, std::move(operation));
    if (!queued)
        TROVLOG_DEBUG(Trovlog::general, "StructureWarmup: coalesced model=%s", qPrintable(model));
}

void StructureWarmup::suspendForLongSession(const AppSettings& settings, bool unloadModel)
{
    {
        WarmupState& s = state();
        std::lock_guard guard(s.lock);
        s.suspendedForLongSession = true;
        ++s.generation;
    }
    if (!unloadModel) {
        TROVLOG_INFO(Trovlog::general,
            "StructureWarmup: suspended for long session (model kept resident for live insights)");
        return;
    }
    TROVLOG_INFO(Trovlog::general, "StructureWarmup: suspended for long session");
    const std::optional<Services> installed = services();
    if (!installed || !installed->runtimeConfig || !installed->unloadModel)
        return;
    const StructurePipeline::StructureRuntimeConfig config = installed->runtimeConfig(settings);
    // The same loopback test as for a kick, so no unload request goes to a model server on another
    // machine.
    if (LocalHTTPEndpointPolicy::isAllowedLoopbackBaseURL(config.localHTTPBaseURL) && config.localHTTPModel)
        installed->unloadModel(config.localHTTPBaseURL, *config.localHTTPModel, kUnloadTimeoutSeconds);
}

void StructureWarmup::resumeAfterLongSession()
{
    {
        WarmupState& s = state();
        std::lock_guard guard(s.lock);
        // The generation is left alone: a ticket 7 made stale when the suspension raised it to 8
        // stays stale after the resume.
        s.suspendedForLongSession = false;
    }
    TROVLOG_INFO(Trovlog::general, "StructureWarmup: resumed after long session");
}

QString errorDomain(const StructureWarmup::Suppressed&)
{
    return QStringLiteral("Velmora.StructureWarmup.Suppressed");
}

// The code is the enumerator's position, 0 for `invalidated`; a new kind placed before it would
// shift it.
int errorCode(const StructureWarmup::Suppressed& error)
{
    return static_cast<int>(error.kind);
}

// Never shown: a suppressed warm-up has no one to tell.
QString errorMessage(const StructureWarmup::Suppressed&, AppLanguage)
{
    return QStringLiteral("invalidated");
}

bool errorIsCancellation(const StructureWarmup::Suppressed&)
{
    return true;
}

} // namespace velmora
