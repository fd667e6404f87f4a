/*
 * Keeps a picture of a local Ollama daemon's installed models and drives their download and
 * removal over HTTP and, for removal on the default endpoint, the command-line tool. Each
 * operation is a coroutine on the catalog's thread: it changes member fields, calls publish(),
 * waits, and then checks that the catalog still exists and that its own run is still the current
 * one. Pulls and removals both end by way of refresh(), so the listing comes from the daemon and
 * not from assumptions about what succeeded. A pull may first pass through ensureOllamaReady(),
 * then streams its answer through OllamaPullStream, and hands its slot to one queued model when it
 * ends. Addresses are checked against the loopback policy before a request is sent to them.
 */
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/WorkSlice.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"
#include "VelmoraTrovik/llm/OllamaBootstrap.h"
#include "VelmoraTrovik/llm/OllamaDaemonApi.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcessEnvironment>

#include <algorithm>

namespace velmora {

using namespace std::chrono_literals;

namespace {

// How many bytes of a pull's answer are read between two looks at the work slice.
constexpr qsizetype kPullFeedSlice = 64 * 1024;

const QString kLatest = QStringLiteral(":latest");

// Gives uninstall() the short spelling to try as well: "qwen3:latest" becomes "qwen3", while
// "qwen3:4b" comes back merely trimmed. The suffix test is case-sensitive, unlike sameModel().
QString withoutLatest(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.endsWith(kLatest) ? trimmed.chopped(kLatest.size()) : trimmed;
}

// Only the name itself and its ":latest" twin: never a name that merely
// extends it ("qwen3:4b" must not remove "qwen3:4b-instruct").
bool sameModel(const QString& installed, const QString& wanted)
{
    // Case is ignored, and the suffix is tried in both directions: "Qwen3" matches "qwen3:latest"
    // and the reverse, but "qwen3" does not match "qwen3:4b".
    const QString a = installed.trimmed().toLower();
    const QString b = wanted.trimmed().toLower();
    return a == b || a == b + kLatest || b == a + kLatest;
}

// An empty result means the address is allowed, so callers test isEmpty() and treat other text as
// a refusal ready to be shown.
QString policyMessage(const std::optional<QString>& baseURL, AppLanguage language)
{
    const auto checked = LocalHTTPEndpointPolicy::requireLoopbackBaseURLString(baseURL);
    return checked ? QString() : errorMessage(checked.error(), language);
}

} // namespace

QString OllamaPullError::localizedDescription(AppLanguage language) const
{
    switch (kind) {
    case Kind::http:
        // A negative status stands for no HTTP answer at all; deleteViaHTTP() passes -1 for that.
        // So 500 reads "Ollama HTTP 500", and -1 reads as a failed connection.
        if (status >= 0)
            return QStringLiteral("Ollama HTTP ") + QString::number(status);
        return LanguageModelTexts::ollamaCannotConnect(language);
    case Kind::server:
    case Kind::other:
        return text;
    case Kind::invalidModelName:
        return LanguageModelTexts::pullModelNameMissing(language);
    case Kind::cancelled:
        return LanguageModelTexts::pullCancelled(language);
    }
    return text;
}

OllamaModelCatalog::OllamaModelCatalog(Operations operations, QObject* parent)
    : QObject(parent), m_operations(std::move(operations))
{
    // uninstall() dereferences the clock inside its blocking work, so a missing one stops the
    // process here, at construction, and not in the middle of a removal.
    if (!m_operations.clock)
        qFatal("OllamaModelCatalog: the operations lack a clock");
}

OllamaModelCatalog::~OllamaModelCatalog() = default;

// Callers finish a consistent set of field changes before calling this, because directly connected
// receivers run inside the emit and may read the getters or call back into the catalog.
void OllamaModelCatalog::publish()
{
    Q_EMIT changed();
}

QCoro::Task<> OllamaModelCatalog::refresh(std::optional<QString> baseURL)
{
    const QString address = baseURL.value_or(QString());
    if (const auto running = m_refreshesRunning.find(address); running != m_refreshesRunning.end()) {
        // A copy, since the call that started the refresh erases the map entry before it fires the
        // shot. The copy refers to the same shot and stays usable after that.
        const OneShot<bool> shared = running->second;
        (void)co_await shared.wait();
        co_return;
    }
    const OneShot<bool> done;
    m_refreshesRunning.emplace(address, done);
    LifetimeGuard guard(this);
    // The generation is taken when the refresh starts, so refreshes of different addresses are
    // ranked by start order and not by the order in which their answers arrive.
    auto fetching = fetchListing(baseURL, m_refreshGeneration.advance());
    co_await std::move(fetching);
    // The entry goes before the shot fires: a waiter that resumes and refreshes again must start a
    // new request, not join the finished one. The shot fires even if the catalog is gone, so that
    // no waiter is left hanging.
    if (guard)
        m_refreshesRunning.erase(address);
    done.fulfil(true);
}

QCoro::Task<> OllamaModelCatalog::fetchListing(std::optional<QString> baseURL, quint64 generation)
{
    LifetimeGuard guard(this);
    // Only the newest outcome so far is shown: an older list arriving last
    // must not overwrite a newer one.
    const auto current = [this, generation] {
        // Passing this test also claims the right to publish, so it is called only when an outcome
        // is about to be stored. If refreshes 1 and 2 overlap and 2 finishes first,
        // m_publishedRefresh becomes 2, and refresh 1 is then dropped because 1 < 2.
        if (generation < m_publishedRefresh)
            return false;
        m_publishedRefresh = generation;
        return true;
    };
    using Failure = OllamaModelListing::FetchFailure;
    const QString address = OllamaDaemonApi::apiURL(baseURL, QStringLiteral("api/tags")).toString();
    // A failure records its reason but leaves the model names and sizes of the last good listing
    // in place, so readers must look at lastFetchFailed to know that the list may be stale.
    const auto fail = [this, current, address](Failure::Kind kind, int status = 0) {
        if (!current())
            return;
        m_listing.lastFetchFailed = true;
        m_listing.hasCompletedFetch = true;
        m_listing.lastFetchFailure = Failure { kind, address, status };
        publish();
    };
    if (!LocalHTTPEndpointPolicy::requireLoopbackBaseURLString(baseURL)) {
        fail(Failure::Kind::refusedAddress);
        co_return;
    }
    HttpRequest request;
    request.url = OllamaDaemonApi::apiURL(baseURL, QStringLiteral("api/tags"));
    request.idleTimeout = 5s;
    request.totalDeadline = 5s;
    request.proxy = HttpProxy::none;
    HttpClient& http = *m_operations.http;
    // Cancelled when the client goes, which may happen during either wait.
    const CancellationToken clientLifetime = http.lifetime();
    // Copied out of the catalog because the catalog may be destroyed during the first wait. Until
    // the guard is checked below, the code uses only this copy, the client reference, the client's
    // lifetime token and its own locals.
    const auto wake = m_operations.wakeInstalledDaemon;
    auto first = http.send(request);
    std::expected<HttpResponse, HttpError> answer = co_await std::move(first);
    // Only a request without any answer triggers the wake. An HTTP error status means that
    // something is already listening at the address, so it skips the retry and is judged further
    // down.
    if (!answer && !clientLifetime.isCancelled()) {
        auto woken = wake(baseURL);
        const bool awake = co_await std::move(woken);
        if (awake && !clientLifetime.isCancelled()) {
            auto second = http.send(request);
            answer = co_await std::move(second);
        }
    }
    // Everything below, including fail(), touches members, so this check has to come before all of
    // it.
    if (!guard)
        co_return;
    if (!answer) {
        fail(Failure::Kind::unreachable);
        co_return;
    }
    if (!answer->head.isSuccess()) {
        fail(Failure::Kind::notOllamaStatus, answer->head.status);
        co_return;
    }
    const auto parsed = OllamaModelListing::parseTags(answer->body);
    if (!parsed) {
        fail(Failure::Kind::notOllamaBody, answer->head.status);
        co_return;
    }
    // Claimed only once the body has parsed. The new names, sizes and cleared failure are then
    // written together, with no wait between them, so no reader sees half of a listing.
    if (!current())
        co_return;
    m_listing.modelNames = parsed->names;
    m_listing.modelSizesBytes = parsed->sizes;
    m_listing.lastFetchFailed = false;
    m_listing.hasCompletedFetch = true;
    m_listing.lastFetchFailure.reset();
    publish();
}

void OllamaModelCatalog::refreshIfNeeded(const std::optional<QString>& baseURL)
{
    // The flag is set before the request is made and whatever its outcome, so a failed first
    // refresh is not repeated from here, nor does a later call with another address start one.
    // Direct calls to refresh() neither read nor set it.
    if (m_didFetch)
        return;
    m_didFetch = true;
    (void)refresh(baseURL);
}

QCoro::Task<std::expected<void, QString>> OllamaModelCatalog::ensureOllamaReady(
    std::optional<QString> baseURL)
{
    if (const QString refused = policyMessage(baseURL, m_operations.interfaceLanguage());
        !refused.isEmpty()) {
        m_pullError = refused;
        publish();
        co_return std::unexpected(refused);
    }
    LifetimeGuard guard(this);
    // The first caller becomes the leader and starts the preparation; callers arriving while it
    // runs skip the block and wait for the same result.
    const bool leader = !m_preparation;
    if (leader) {
        m_isBootstrapping = true;
        m_bootstrapStatus = LanguageModelTexts::ollamaChecking();
        m_pullError.reset();
        Preparation preparation { QUuid::createUuid(), {}, {} };
        // Stored before publish(), so a receiver that asks for readiness from within the signal
        // joins this preparation and does not start a second one. The stored copy and the local
        // one share the shot and the cancellation token.
        m_preparation = preparation;
        publish();
        // The preparation runs on its own and may outlive the catalog, so its status callback
        // holds a pointer that turns null on destruction. The text also goes to m_pullStatus,
        // because a waiting pull shows the same progress.
        QPointer<OllamaModelCatalog> self(this);
        auto onStatus = [self](const QString& text) {
            if (!self)
                return;
            self->m_bootstrapStatus = text;
            self->m_pullStatus = text;
            self->publish();
        };
        // The lambda captures nothing and takes its data as by-value parameters. The closure is
        // destroyed at the end of this block while the coroutine is still suspended; parameters
        // live in the coroutine's frame, captures would not.
        auto run = [](Operations ops, std::optional<QString> base, std::function<void(const QString&)> status,
                       Preparation prep) -> QCoro::Task<> {
            auto prepared = ops.prepareRuntime(base, std::move(status), prep.cancel);
            prep.result.fulfil(co_await std::move(prepared));
        };
        // Apart from every caller: one caller going away ends nobody's wait.
        (void)run(m_operations, baseURL, onStatus, preparation);
    }
    // A copy, because the first waiter to resume clears m_preparation while the others still need
    // the id and the shot.
    const Preparation shared = *m_preparation;
    auto waiting = shared.result.wait();
    const std::expected<void, QString> outcome = co_await std::move(waiting);
    if (!guard)
        co_return outcome;
    // The id keeps a late waiter from discarding a newer preparation: if another caller has
    // already cleared this one and a new one has begun, the ids differ and the new one stays.
    if (m_preparation && m_preparation->id == shared.id)
        m_preparation.reset();
    if (outcome) {
        m_bootstrapStatus = LanguageModelTexts::ollamaReady();
        publish();
        // Each successful caller asks for a refresh; those that overlap on one address share a
        // single request.
        auto refreshed = refresh(baseURL);
        co_await std::move(refreshed);
        if (!guard)
            co_return outcome;
    } else {
        m_bootstrapStatus.reset();
        m_pullError = outcome.error();
    }
    // Only the leader set this flag, so only the leader clears it. On success that is after the
    // refresh, so the busy state also covers the loading of the list.
    if (leader)
        m_isBootstrapping = false;
    publish();
    co_return outcome;
}

QCoro::Task<std::expected<void, OllamaPullError>> OllamaModelCatalog::pull(
    QString model, std::optional<QString> baseURL)
{
    const QString name = model.trimmed();
    if (name.isEmpty())
        co_return std::unexpected(OllamaPullError::invalidModelName());
    if (const QString refused = policyMessage(baseURL, m_operations.interfaceLanguage());
        !refused.isEmpty()) {
        m_pullError = refused;
        publish();
        co_return std::unexpected(OllamaPullError::other(refused));
    }
    // One slot and one place in the queue. Success returned from here means only that the request
    // was taken note of, not that the model is installed. With "a" running, asking for "b" and
    // then "c" leaves just "c" queued.
    if (m_pullingModel) {
        if (!OllamaModelListing::modelNamesMatch(*m_pullingModel, name)) {
            m_queuedModel = name;
            m_pullStatus = LanguageModelTexts::pullQueued(name);
            publish();
        }
        co_return {};
    }
    LifetimeGuard guard(this);
    // The token identifies this run. cancelPull() clears m_activePullID and a later pull replaces
    // it, so comparing the two after each wait tells whether this run may still write the shared
    // pull fields.
    const QUuid token = QUuid::createUuid();
    m_activePullID = token;
    // A fresh token for each pull, since the previous one may already be cancelled. The local copy
    // stays tied to this run even when a later pull replaces the member.
    m_pullCancel = CancellationToken();
    const CancellationToken cancel = m_pullCancel;
    m_pullingModel = name;
    m_pullProgress.reset();
    m_pullStatus = LanguageModelTexts::pullPreparing();
    m_pullError.reset();
    publish();

    // The guard comes first so that m_activePullID is not read once the catalog is gone.
    const auto current = [&] { return guard && m_activePullID == token; };
    // Every way out: a pull that is still the current one frees the slot and
    // starts the queued one.
    const auto finish = [&](std::expected<void, OllamaPullError> result) {
        // For a cancelled or replaced run this only hands the result through, as the slot then
        // belongs to someone else. The slot is freed before the queued model is considered, or
        // that model's pull would find it taken and queue itself again.
        if (current()) {
            m_pullingModel.reset();
            m_pullProgress.reset();
            m_activePullID.reset();
            publish();
            startQueuedPullIfNeeded(baseURL);
        }
        return result;
    };

    auto probe = m_operations.daemonReachable(baseURL);
    const bool reachable = co_await std::move(probe);
    if (!current() || cancel.isCancelled())
        co_return finish(std::unexpected(OllamaPullError::cancelled()));
    if (!reachable) {
        m_pullStatus = LanguageModelTexts::ollamaPreparing();
        publish();
        auto ready = ensureOllamaReady(baseURL);
        const std::expected<void, QString> prepared = co_await std::move(ready);
        if (!guard)
            co_return std::unexpected(OllamaPullError::cancelled());
        if (!prepared)
            co_return finish(std::unexpected(OllamaPullError::other(prepared.error())));
        if (!current())
            co_return finish(std::unexpected(OllamaPullError::cancelled()));
        // The preparation wrote its own texts into the pull status, so the pull's state is set
        // anew before the download begins.
        m_pullingModel = name;
        m_pullProgress = 0.0;
        m_pullStatus = LanguageModelTexts::pullPreparingModel();
        publish();
    }

    auto streamed
        = streamPull(OllamaDaemonApi::apiURL(baseURL, QStringLiteral("api/pull")), name, token, cancel);
    const std::expected<void, OllamaPullError> result = co_await std::move(streamed);
    if (!guard)
        co_return result;
    // The slot stays taken during this refresh, and finish() runs after it, so
    // startQueuedPullIfNeeded() checks the queued name against a listing that was just requested.
    if (result && current()) {
        m_pullProgress = 1.0;
        m_pullStatus = LanguageModelTexts::pullCompleted();
        publish();
        auto refreshed = refresh(baseURL);
        co_await std::move(refreshed);
        if (!guard)
            co_return result;
        co_return finish(result);
    }
    std::expected<void, OllamaPullError> failure = result;
    // Here `failure` still holds success: the download completed, but the run was cancelled or
    // replaced meanwhile, and its caller is told that it was cancelled.
    if (failure)
        failure = std::unexpected(OllamaPullError::cancelled());
    if (current()) {
        // A cancellation changes only the status text; m_pullError is kept for real failures.
        if (failure.error().kind == OllamaPullError::Kind::cancelled) {
            m_pullStatus = LanguageModelTexts::pullCancelledStatus();
        } else {
            m_pullError = failure.error().localizedDescription(m_operations.interfaceLanguage());
            m_pullStatus = LanguageModelTexts::pullFailedStatus();
        }
        publish();
    }
    co_return finish(failure);
}

std::optional<OllamaPullError> OllamaPullStream::feed(QByteArrayView bytes, const UpdateCallback& onUpdate)
{
    // Only the new bytes are searched for line ends, and a line that grows
    // past its bound ends the pull instead of being held.
    const qsizetype searched = m_pending.size();
    m_pending += bytes;
    qsizetype start = 0;
    qsizetype newline;
    // Bytes kept from earlier blocks hold no line feed, so the search begins at the new ones. With
    // 10 bytes pending and a block of 6 whose third byte is the line feed, it is found at 12; the
    // line is bytes 0 to 11, start becomes 13, and 3 bytes stay pending.
    while ((newline = m_pending.indexOf('\n', std::max(start, searched))) >= 0) {
        // The view points into m_pending, so the buffer must not change until readLine() returns;
        // consumed lines are therefore cut off in one step after the loop.
        const QByteArrayView line = QByteArrayView(m_pending).sliced(start, newline - start);
        start = newline + 1;
        if (std::optional<OllamaPullError> failed = readLine(line, onUpdate)) {
            m_pending.clear();
            return failed;
        }
    }
    m_pending.remove(0, start);
    // Only the unfinished rest is measured, as completed lines have already been read and removed.
    if (m_pending.size() > HttpClient::kStreamLineLimit) {
        m_pending.clear();
        return OllamaPullError::other(HttpClient::lineTooLong(HttpClient::kStreamLineLimit).description);
    }
    return std::nullopt;
}

std::optional<OllamaPullError> OllamaPullStream::finish(const UpdateCallback& onUpdate)
{
    // Taking the buffer out leaves the reader empty. When the answer ended with a line feed, the
    // rest is empty and readLine() reports nothing.
    const QByteArray last = std::exchange(m_pending, {});
    return readLine(last, onUpdate);
}

std::optional<OllamaPullError> OllamaPullStream::readLine(QByteArrayView raw, const UpdateCallback& onUpdate)
{
    const QByteArray line = raw.trimmed().toByteArray();
    if (line.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A key with a value of the wrong type makes the whole line unreadable.
    const QJsonValue status = object.value(QStringLiteral("status"));
    const QJsonValue completed = object.value(QStringLiteral("completed"));
    const QJsonValue total = object.value(QStringLiteral("total"));
    const QJsonValue errorText = object.value(QStringLiteral("error"));
    // A missing key and an explicit null are both acceptable. A "completed" sent as the string
    // "12" is not, and the line is skipped.
    const auto wrong = [](const QJsonValue& v, bool number) {
        return !v.isUndefined() && !v.isNull() && (number ? !v.isDouble() : !v.isString());
    };
    if (wrong(status, false) || wrong(completed, true) || wrong(total, true) || wrong(errorText, false))
        return std::nullopt;
    if (!errorText.toString().isEmpty())
        return OllamaPullError::server(errorText.toString());
    // The flag stays set once seen. streamPull() needs it, because the end of the answer alone
    // does not prove that the pull completed.
    if (status.toString() == QLatin1String("success"))
        m_succeeded = true;
    Update update;
    if (status.isString())
        update.status = status.toString();
    // Without both numbers, or with a total below 1, progress stays unset and the receiver keeps
    // its previous value. For example, 50 of 200 gives 0.25, and 250 of 200 is held at 1.0.
    if (total.isDouble() && total.toDouble() >= 1 && completed.isDouble())
        update.progress = std::clamp(completed.toDouble() / total.toDouble(), 0.0, 1.0);
    onUpdate(update);
    return std::nullopt;
}

QCoro::Task<std::expected<void, OllamaPullError>> OllamaModelCatalog::streamPull(
    QUrl url, QString model, QUuid token, CancellationToken cancel)
{
    LifetimeGuard guard(this);
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = { { "Content-Type", "application/json" } };
    request.body = QJsonDocument(QJsonObject { { "model", model }, { "stream", true } })
                       .toJson(QJsonDocument::Compact);
    request.idleTimeout = m_operations.pullIdleLimit;
    request.proxy = HttpProxy::none;
    std::unique_ptr<HttpStream> stream = m_operations.http->open(std::move(request), cancel);
    auto headRead = stream->head();
    const auto head = co_await std::move(headRead);
    if (!head) {
        if (head.error().kind == HttpErrorKind::cancelled)
            co_return std::unexpected(OllamaPullError::cancelled());
        co_return std::unexpected(
            OllamaPullError::other(errorMessage(head.error(), m_operations.interfaceLanguage())));
    }
    if (!head->isSuccess())
        co_return std::unexpected(OllamaPullError::http(head->status));
    OllamaPullStream reader;
    WorkSlice slice;
    const auto onUpdate = [&](const OllamaPullStream::Update& update) {
        // The token is compared for each update, so lines still arriving for a cancelled or
        // replaced pull cannot overwrite the status of the next one.
        if (guard && m_activePullID == token) {
            if (update.status)
                m_pullStatus = *update.status;
            if (update.progress)
                m_pullProgress = update.progress;
            publish();
        }
    };
    for (;;) {
        auto reading = stream->read();
        const auto part = co_await std::move(reading);
        // Checked before the block is looked at, so data that arrived along with a cancellation is
        // discarded.
        if (cancel.isCancelled())
            co_return std::unexpected(OllamaPullError::cancelled());
        if (!part) {
            if (part.error().kind == HttpErrorKind::cancelled)
                co_return std::unexpected(OllamaPullError::cancelled());
            co_return std::unexpected(
                OllamaPullError::other(errorMessage(part.error(), m_operations.interfaceLanguage())));
        }
        if (part->isEnd())
            break;
        // A slice at a time: a fast daemon hands over many lines at once,
        // and the thread still turns between them.
        const QByteArrayView bytes(part->bytes);
        // A block of 150000 bytes is fed as 65536, 65536 and 18928. The reader joins lines that a
        // cut splits, so the slice size does not affect parsing.
        for (qsizetype at = 0; at < bytes.size(); at += kPullFeedSlice) {
            if (std::optional<OllamaPullError> failed
                = reader.feed(bytes.sliced(at, std::min(kPullFeedSlice, bytes.size() - at)), onUpdate)) {
                stream->abort();
                co_return std::unexpected(*failed);
            }
            if (slice.spent()) {
                auto turn = slice.turn();
                co_await std::move(turn);
                // Other work ran during the turn, so the catalog may be gone or the pull
                // cancelled; the remaining slices are then not fed.
                if (!guard || cancel.isCancelled()) {
                    stream->abort();
                    co_return std::unexpected(OllamaPullError::cancelled());
                }
            }
        }
    }
    if (std::optional<OllamaPullError> failed = reader.finish(onUpdate))
        co_return std::unexpected(*failed);
    // A connection that closes cleanly halfway also ends the loop above, so an answer without a
    // "success" line counts as interrupted.
    if (!reader.succeeded())
        co_return std::unexpected(OllamaPullError::server(LanguageModelTexts::pullInterrupted()));
    co_return {};
}

void OllamaModelCatalog::startQueuedPullIfNeeded(const std::optional<QString>& baseURL)
{
    if (!m_queuedModel)
        return;
    const QString queued = *m_queuedModel;
    // Taken out of the queue first, so that the model is dropped for good when the listing shows
    // it as already installed.
    m_queuedModel.reset();
    publish();
    if (m_listing.installedName(queued))
        return;
    QPointer<OllamaModelCatalog> self(this);
    // Posted to the event loop because this runs inside finish() of the pull that is ending; the
    // next one starts after that call has unwound. If another pull takes the slot in between,
    // pull() applies its usual queueing rule to this name.
    QMetaObject::invokeMethod(
        this,
        [self, queued, baseURL] {
            if (self)
                (void)self->pull(queued, baseURL);
        },
        Qt::QueuedConnection);
}

void OllamaModelCatalog::cancelPull()
{
    // The id is cleared before the token is cancelled, so a pull that resumes because of the
    // cancellation already sees that it is not current and leaves the fields set below alone.
    m_activePullID.reset();
    m_pullCancel.cancel();
    // The preparation is shared, so callers of ensureOllamaReady() that have nothing to do with
    // the pull receive its outcome too. The entry itself is cleared by whichever of them resumes
    // first.
    if (m_preparation)
        m_preparation->cancel.cancel();
    m_pullingModel.reset();
    m_queuedModel.reset();
    m_pullProgress.reset();
    m_pullStatus = LanguageModelTexts::pullCancelledStatus();
    publish();
}

void OllamaModelCatalog::cancelQueuedPull(const QString& model)
{
    if (!m_queuedModel || !OllamaModelListing::modelNamesMatch(*m_queuedModel, model))
        return;
    m_queuedModel.reset();
    publish();
}

void OllamaModelCatalog::forgetInstalledModel(const QString& model)
{
    if (model.trimmed().isEmpty())
        return;
    QStringList kept;
    for (const QString& name : std::as_const(m_listing.modelNames)) {
        if (!sameModel(name, model))
            kept << name;
    }
    // Nothing matched, so receivers are not notified of a change that did not happen.
    if (kept.size() == m_listing.modelNames.size())
        return;
    m_listing.modelNames = kept;
    // Sizes are filtered by the same rule as names, so that no size entry remains for a forgotten
    // model.
    m_listing.modelSizesBytes.removeIf([&](const auto& entry) { return sameModel(entry.key(), model); });
    publish();
}

std::expected<void, OllamaPullError> OllamaModelCatalog::runDeleteCLI(const QString& cliPath,
    const QString& model, const CancellationToken& token, Clock& clock, AppLanguage language)
{
    QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> environment;
    for (const QString& key : own.keys())
        environment.insert(key, own.value(key));
    // OLLAMA_HOST would point the tool at another daemon, while uninstall() uses the tool only for
    // the default endpoint.
    environment.remove(QStringLiteral("OLLAMA_HOST"));
    environment.insert(QStringLiteral("PATH"),
        QStringLiteral("/usr/local/bin:/usr/bin:/bin:") + own.value(QStringLiteral("PATH")));
    ProcessLaunch launch;
    launch.program = cliPath;
    // After "--", a name starting with "-" is never read as an option.
    launch.arguments = { QStringLiteral("rm"), QStringLiteral("--"), model };
    launch.environment = environment;
    launch.timeout = 30s;
    launch.terminateGrace = 1s;
    launch.outputLimit = 64 * 1024;
    auto started = ProcessSupervisor::start(std::move(launch), {}, clock);
    if (!started)
        return std::unexpected(OllamaPullError::other(errorMessage(started.error(), language)));
    std::optional<ProcessResult> result;
    // Polls every 50 ms to notice a cancellation. After asking the process to terminate it keeps
    // waiting, so the function returns only once the process has finished.
    while (!(result = (*started)->waitForFinished(50ms))) {
        if (token.isCancelled())
            (*started)->terminate(1s);
    }
    // Cancellation is tested before the exit result, so a cancelled run is reported as such even
    // if the tool had succeeded.
    if (token.isCancelled())
        return std::unexpected(OllamaPullError::cancelled());
    if (result->timedOut)
        return std::unexpected(OllamaPullError::server(LanguageModelTexts::removalTimedOut()));
    if (result->succeeded())
        return {};
    QStringList texts;
    for (const QByteArray& bytes : { result->standardError, result->standardOutput }) {
        const QString text = QString::fromUtf8(bytes).trimmed();
        if (!text.isEmpty())
            texts << text;
    }
    const QString joined = texts.join(QLatin1Char(' '));
    // The goal is that the model is absent, so a message such as "model 'x' not found" counts as
    // success despite the failing exit code.
    if (joined.contains(QLatin1String("not found"), Qt::CaseInsensitive)
        || joined.contains(QLatin1String("no such"), Qt::CaseInsensitive))
        return {};
    if (joined.isEmpty())
        return std::unexpected(
            OllamaPullError::server(LanguageModelTexts::removalFailed(result->exitCode.value_or(-1))));
    return std::unexpected(OllamaPullError::server(joined));
}

QCoro::Task<std::expected<void, OllamaPullError>> OllamaModelCatalog::deleteViaHTTP(
    QString model, std::optional<QString> baseURL)
{
    if (const QString refused = policyMessage(baseURL, m_operations.interfaceLanguage()); !refused.isEmpty())
        co_return std::unexpected(OllamaPullError::other(refused));
    HttpRequest request;
    request.method = "DELETE";
    request.url = OllamaDaemonApi::apiURL(baseURL, QStringLiteral("api/delete"));
    request.headers = { { "Content-Type", "application/json" } };
    // The name is sent under both keys, so a daemon that reads either one finds it.
    request.body
        = QJsonDocument(QJsonObject { { "model", model }, { "name", model } }).toJson(QJsonDocument::Compact);
    request.idleTimeout = 120s;
    request.proxy = HttpProxy::none;
    auto sent = m_operations.http->send(std::move(request));
    const auto answer = co_await std::move(sent);
    if (!answer)
        co_return std::unexpected(OllamaPullError::http(-1));
    const int status = answer->status();
    // A model that is not there counts as removed.
    if ((status >= 200 && status <= 299) || status == 404)
        co_return {};
    // A body that is not a JSON object gives an empty text here, and the failure is then described
    // by its status alone.
    const QString error
        = QJsonDocument::fromJson(answer->body).object().value(QStringLiteral("error")).toString();
    if (!error.isEmpty()) {
        if (error.contains(QLatin1String("not found"), Qt::CaseInsensitive))
            co_return {};
        co_return std::unexpected(OllamaPullError::server(error));
    }
    co_return std::unexpected(OllamaPullError::http(status));
}

QCoro::Task<std::expected<void, OllamaPullError>> OllamaModelCatalog::uninstall(
    QString model, std::optional<QString> baseURL)
{
    const QString trimmed = model.trimmed();
    if (trimmed.isEmpty())
        co_return std::unexpected(OllamaPullError::invalidModelName());
    if (const QString refused = policyMessage(baseURL, m_operations.interfaceLanguage());
        !refused.isEmpty()) {
        m_deleteError = refused;
        publish();
        co_return std::unexpected(OllamaPullError::other(refused));
    }
    LifetimeGuard guard(this);
    auto first = refresh(baseURL);
    co_await std::move(first);
    if (!guard)
        co_return std::unexpected(OllamaPullError::cancelled());
    // Prefers the spelling the daemon lists: a request for "qwen3" with "Qwen3:latest" installed
    // resolves to "Qwen3:latest". Without a match the trimmed request is used as it is.
    QString resolved = trimmed;
    for (const QString& name : m_listing.modelNames) {
        if (sameModel(name, trimmed)) {
            resolved = name;
            break;
        }
    }
    const auto isTarget = [&](const QString& installed) {
        return sameModel(installed, trimmed) || sameModel(installed, resolved);
    };
    // For "qwen3" with "qwen3:latest" installed, this list and the loop below collect five
    // entries, which shrink to "qwen3:latest" and "qwen3", tried longest first.
    QStringList candidates { resolved, trimmed, withoutLatest(trimmed), withoutLatest(resolved) };
    for (const QString& name : m_listing.modelNames) {
        if (isTarget(name))
            candidates << name;
    }
    // Removing the suffix from a request that is just ":latest" leaves an empty name, which must
    // not reach the tool.
    candidates.removeAll(QString());
    candidates.removeDuplicates();
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });

    m_deletingModel = resolved;
    m_deleteError.reset();
    publish();
    bool deleted = false;
    std::optional<OllamaPullError> lastError;
    // One success is enough to set `deleted`, while errors from other spellings are only
    // remembered. Both are weighed against the final listing at the end.
    const auto note = [&](const std::expected<void, OllamaPullError>& r) {
        if (r)
            deleted = true;
        else
            lastError = r.error();
    };
    if (OllamaBootstrap::shouldUseDefaultOllamaCLI(baseURL)) {
        const std::optional<QString> cli = m_operations.resolveCLI();
        for (const QString& candidate : candidates) {
            // A missing tool is recorded as an error but does not end the removal; the delete call
            // below may still succeed.
            if (!cli) {
                note(std::unexpected(OllamaPullError::server(LanguageModelTexts::ollamaCommandNotFound())));
                continue;
            }
            // Everything is captured by value, so the blocking work does not reach into the
            // catalog, which may be destroyed while it runs. The token passed is a new one, so
            // cancelPull() does not stop a removal.
            auto work = [path = *cli, candidate, clock = m_operations.clock,
                            language = m_operations.interfaceLanguage()] {
                return runDeleteCLI(path, candidate, CancellationToken(), *clock, language);
            };
            note(co_await runBlocking(std::move(work)));
            if (!guard)
                co_return std::unexpected(OllamaPullError::cancelled());
        }
    }
    auto second = refresh(baseURL);
    co_await std::move(second);
    if (!guard)
        co_return std::unexpected(OllamaPullError::cancelled());
    // Only names still listed after the tool ran go to the delete call. They are copied first
    // because another refresh may replace the listing during the waits.
    QStringList remaining;
    for (const QString& name : m_listing.modelNames) {
        if (isTarget(name))
            remaining << name;
    }
    for (const QString& name : remaining) {
        auto deletion = deleteViaHTTP(name, baseURL);
        note(co_await std::move(deletion));
        if (!guard)
            co_return std::unexpected(OllamaPullError::cancelled());
    }
    auto last = refresh(baseURL);
    co_await std::move(last);
    if (!guard)
        co_return std::unexpected(OllamaPullError::cancelled());
    // The fresh listing decides whether the removal worked, not the reports of the separate
    // attempts.
    const bool stillInstalled
        = std::any_of(m_listing.modelNames.cbegin(), m_listing.modelNames.cend(), isTarget);
    m_deletingModel.reset();
    if (!stillInstalled) {
        // With the model gone, one successful attempt outweighs earlier errors, such as a missing
        // tool followed by a working delete call. If nothing was listed and no attempt was needed,
        // there is no error either, and that is also success.
        if (deleted || !lastError) {
            m_deleteError.reset();
            publish();
            co_return {};
        }
        m_deleteError = lastError->localizedDescription(m_operations.interfaceLanguage());
        publish();
        co_return std::unexpected(*lastError);
    }
    const QString message = lastError ? lastError->localizedDescription(m_operations.interfaceLanguage())
                                      : LanguageModelTexts::modelNotRemoved();
    m_deleteError = message;
    publish();
    co_return std::unexpected(OllamaPullError::server(message));
}

} // namespace velmora
