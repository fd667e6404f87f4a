/*
 * Keeps the metadata, text frames and numbered events of dictation samples, one directory per
 * sample. State lives in memory on the owning thread, while file work is posted to two serial
 * queues: one for metadata and frames, one for events. Metadata is looked up first in the active
 * session, then among closed sessions that still await a delivery result, then among pending
 * writes and on disk. noteBatch() merges values into it and emit() adds an event; the delivery,
 * correction and chunk methods use both. Text itself is stored only where raw sampling is on,
 * otherwise lengths and hashes stand for it. beginSession() opens no directory here.
 */
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/dates/Iso8601.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/JsonLinesFile.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/correction/ContextualCorrectionSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

// Stands in the event records of a directory whose metadata names no build.
const QString kInvalidMissingBuild = QStringLiteral("invalid-missing-build");

// Answers null both for a missing key and for a value that is not a string, so callers need a
// single check.
const QString* stringValue(const JsonObject& object, QStringView key)
{
    const JsonValue* value = object.find(key);
    return value ? value->asString() : nullptr;
}

// An empty string counts as not set. The delivery methods use this to see whether a selection has
// already been made.
bool hasNonEmptyString(const JsonObject& object, QStringView key)
{
    const QString* value = stringValue(object, key);
    return value && !value->isEmpty();
}

// Integers come back from QJsonDocument as integers or as integral doubles.
std::optional<qint64> integerValue(const JsonObject& object, QStringView key)
{
    const JsonValue* value = object.find(key);
    if (!value)
        return std::nullopt;
    if (const qint64* integer = value->asInteger())
        return *integer;
    // 3.0 gives 3, while 3.5 gives none. Infinity and NaN are refused before the comparison, as
    // infinity would pass it.
    if (const double* number = value->asDouble();
        number && std::isfinite(*number) && std::trunc(*number) == *number)
        return static_cast<qint64>(*number);
    return std::nullopt;
}

// Works on top-level members and does not join nested values, which is why noteChunk() passes the
// whole chunk array and not just the new entry.
void merge(JsonObject& target, const JsonObject& batch)
{
    for (const auto& member : batch.members())
        target.insert(member.key, member.value);
}

// Keeps the key in the record with a JSON null, where leaving the member out would hide that the
// value was absent.
JsonValue optionalString(const std::optional<QString>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

// Counts graphemes, not UTF-16 units: an "e" followed by a combining accent is 1, not 2. Stored
// lengths therefore differ from QString::size().
qint64 characterCount(QStringView text)
{
    return Graphemes::count(text);
}

QString newUuid()
{
    return UuidText::format(QUuid::createUuid());
}

} // namespace

// m_context belongs to the thread that constructs the recorder, and that makes it the owning
// thread: completions are queued to it and assertOwningThread() compares with it.
SessionSampleRecorder::SessionSampleRecorder(QString rootDir, Clock& clock)
    : m_rootDir(std::move(rootDir)), m_clock(clock), m_context(std::make_unique<QObject>())
{
}

SessionSampleRecorder::~SessionSampleRecorder()
{
    // Queued writes still run (the queues drain as they are destroyed); only
    // their completions, aimed at m_context, are dropped.
    m_eventIOQueue.reset();
    // Both queues must be gone before m_context is, because jobs still running on them post to
    // that object.
    m_ioQueue.reset();
}

// Uses the system's data folder or, when that is empty, .local/share in the home folder, and adds
// Velmora/session-samples.
QString SessionSampleRecorder::productSamplesRootDirectory()
{
    QString base = AppFolderRoots::fromSystem().genericDataDir;
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/Velmora/session-samples"));
}

// The metadata keys that noteBatch() removes while raw sampling is off. A new key that holds
// dictated text must be added here, or it is stored regardless of the setting.
const QStringList& SessionSampleRecorder::rawTextMetaKeys()
{
    static const QStringList keys { QStringLiteral("streamingText"), QStringLiteral("deliverableText"),
        QStringLiteral("structureInput"), QStringLiteral("structureOutput"),
        QStringLiteral("structureProviderOutput"), QStringLiteral("structureError") };
    return keys;
}

// Made on first use and without a lock, so it must be called on the owning thread.
SerialExecutor& SessionSampleRecorder::ioQueue()
{
    if (!m_ioQueue)
        m_ioQueue = std::make_unique<SerialExecutor>(QStringLiteral("Velmora.SessionSampleRecorder"));
    return *m_ioQueue;
}

// A queue of its own, so events do not wait behind metadata writes. Order holds within each queue
// but not between the two.
SerialExecutor& SessionSampleRecorder::eventIOQueue()
{
    if (!m_eventIOQueue)
        m_eventIOQueue
            = std::make_unique<SerialExecutor>(QStringLiteral("Velmora.SessionSampleRecorder.Events"));
    return *m_eventIOQueue;
}

QString SessionSampleRecorder::nowText() const
{
    return Iso8601::format(m_clock.wallNow());
}

// Two spellings of one directory (one through a symbolic link) must share
// their observation state and metadata.
QString SessionSampleRecorder::resolvedPath(const QString& directory)
{
    const QFileInfo info(directory);
    // Empty when the path does not exist. Links are then left unresolved and the cleaned absolute
    // path serves as the key, so two spellings meet only once the directory is there.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

void SessionSampleRecorder::assertOwningThread() const
{
    // The in-memory state has no lock; only the owning thread may touch it.
    Q_ASSERT(m_context->thread() == QThread::currentThread());
}

bool SessionSampleRecorder::isActiveDirectory(const QString& directory) const
{
    // False while no session is open. Both sides are resolved, so another spelling of the active
    // directory still matches.
    return m_sessionDir && resolvedPath(*m_sessionDir) == resolvedPath(directory);
}

// ---- Sessions

SessionSampleRecorder::SampleDirectory SessionSampleRecorder::beginSession(
    [[maybe_unused]] const JsonObject& settingsSnapshot,
    [[maybe_unused]] const std::optional<JsonObject>& flagVector)
{
    // A session still open is written out and closed before the new call is answered.
    close();
    TROVLOG_DEBUG(
        Trovlog::general, "SessionSampleRecorder: skipped (Release does not retain capture artifacts)");
    // With no directory, recordDeliverySelection(), attachDeliverable() and noteChunk() drop what
    // they are given.
    return std::nullopt;
}

// Freezes the streaming text in the metadata but keeps the session active; close() is what lets go
// of the directory.
void SessionSampleRecorder::endSession(const QString& streamingText)
{
    if (!m_sessionDir)
        return;
    m_meta.insert(QStringLiteral("endedAt"), nowText());
    // The text depends on raw sampling, while the length and hash below are stored in both cases.
    if (m_activeRawSamplingEnabled)
        m_meta.insert(QStringLiteral("streamingText"), streamingText);
    const qint64 length = characterCount(streamingText);
    const QString hash = contentHash(streamingText);
    m_meta.insert(QStringLiteral("streamingLength"), length);
    m_meta.insert(QStringLiteral("streamingContentHash"), hash);
    // Emitted before the metadata is written, because the event raises the sequence number in
    // m_meta and the write should carry the new number.
    emit(QStringLiteral("session.draft.frozen"), std::nullopt, m_sessionDir,
        JsonObject { { QStringLiteral("contentLength"), length }, { QStringLiteral("contentHash"), hash },
            { QStringLiteral("normalizationVersion"), 1 } });
    writeMeta(m_meta, *m_sessionDir);
    enqueueFramesClose();
}

void SessionSampleRecorder::close()
{
    if (!m_sessionDir)
        return;
    // Written while m_sessionDir and m_meta are still set; both are cleared below.
    writeMeta(m_meta, *m_sessionDir);
    enqueueFramesClose();
    // A delivery result may still arrive after the session closed.
    if (!m_meta.contains(u"usedSource"))
        m_lateAttachByPath[resolvedPath(*m_sessionDir)] = m_meta;
    // From here on metadata() finds this sample in the late-attach map or, if a source was already
    // noted, through readMeta().
    m_sessionDir.reset();
    m_meta = JsonObject();
    m_activeRawSamplingEnabled = false;
}

// The observation state comes first because emit() makes up an ID when the metadata has none, and
// that ID is kept only there.
std::optional<QString> SessionSampleRecorder::sessionID(const SampleDirectory& sampleDirectory) const
{
    if (!sampleDirectory)
        return std::nullopt;
    if (auto it = m_obsByPath.find(resolvedPath(*sampleDirectory)); it != m_obsByPath.end())
        return it->second.sessionID;
    if (auto meta = readMeta(*sampleDirectory)) {
        if (const QString* id = stringValue(*meta, u"sessionID"))
            return *id;
    }
    return std::nullopt;
}

// The in-memory copies are asked before readMeta() because they can be ahead of it: emit() raises
// their sequence number without writing the file.
std::optional<JsonObject> SessionSampleRecorder::metadata(const SampleDirectory& sampleDirectory) const
{
    if (!sampleDirectory)
        return std::nullopt;
    if (isActiveDirectory(*sampleDirectory))
        return m_meta;
    if (auto it = m_lateAttachByPath.find(resolvedPath(*sampleDirectory)); it != m_lateAttachByPath.end())
        return it->second;
    return readMeta(*sampleDirectory);
}

bool SessionSampleRecorder::rawSamplingEnabled(const SampleDirectory& sampleDirectory) const
{
    // Without a directory the question is about the active session, whose flag close() resets to
    // false.
    if (!sampleDirectory)
        return m_activeRawSamplingEnabled;
    const auto meta = metadata(sampleDirectory);
    if (!meta)
        return false;
    const JsonValue* value = meta->find(u"rawSamplingEnabled");
    // A missing value, or one that is not a boolean, counts as off, so text is kept only on an
    // explicit true.
    return value && value->asBool() && *value->asBool();
}

std::optional<JsonObject> SessionSampleRecorder::readMeta(const QString& directory) const
{
    // A write handed to the queue but not yet run is already the truth.
    if (auto it = m_pendingMetadata.find(resolvedPath(directory)); it != m_pendingMetadata.end())
        return it->second.values;
    QFile file(directory + QLatin1Char('/') + kMetaFileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // A file that cannot be parsed, or holds something other than an object, is treated like a
    // missing one.
    if (!document.isObject())
        return std::nullopt;
    const JsonValue value = JsonValue::fromQJsonValue(QJsonValue(document.object()));
    if (const JsonObject* object = value.asObject())
        return *object;
    return std::nullopt;
}

// Serialises on the owning thread and replaces the file on the queue. Until the completion is
// back, m_pendingMetadata answers reads, so a caller can read, change and write again without
// waiting for the disk.
void SessionSampleRecorder::writeMeta(const JsonObject& metadata, const QString& directory)
{
    const auto bytes = JsonWriter::write(JsonValue(metadata),
        JsonWriter::Options { JsonWriter::Layout::pretty, JsonWriter::KeyOrder::sorted, false });
    // If the metadata cannot be serialised, the file and a write already pending stay as they are.
    if (!bytes)
        return;
    const QString key = resolvedPath(directory);
    // Marks this one write. If A and then B are queued for a directory, the map holds B: the
    // completion of A sees a different ID and leaves it, and that of B removes it.
    const QUuid id = QUuid::createUuid();
    m_pendingMetadata[key] = PendingMetadata { id, metadata };
    QObject* context = m_context.get();
    ioQueue().post(
        [this, context, key, id, path = directory + QLatin1Char('/') + kMetaFileName, data = *bytes] {
            (void)AtomicFile::replace(path, data);
            // The map has no lock, so the entry is removed on the owning thread. Aiming at the
            // context also means the function, which uses this, is dropped once the recorder is
            // gone.
            QMetaObject::invokeMethod(
                context,
                [this, key, id] {
                    // A newer write of the same directory stays pending.
                    auto it = m_pendingMetadata.find(key);
                    if (it != m_pendingMetadata.end() && it->second.id == id)
                        m_pendingMetadata.erase(it);
                },
                Qt::QueuedConnection);
        });
}

void SessionSampleRecorder::enqueueFramesClose()
{
    if (!m_framesHandle)
        return;
    // Queued behind the frames already posted, so the handle is closed after they have been
    // written.
    ioQueue().post([handle = std::move(m_framesHandle)] { handle->close(); });
    m_framesHandle.reset();
}

void SessionSampleRecorder::updateEventSequenceHighWaterInMemory(qint64 value, const QString& directory)
{
    static const QString key = QStringLiteral("eventSequenceHighWater");
    // Active and late samples change in memory only, and their number reaches the file with the
    // next metadata write. This saves a file write per event.
    if (isActiveDirectory(directory)) {
        m_meta.insert(key, value);
        return;
    }
    if (auto it = m_lateAttachByPath.find(resolvedPath(directory)); it != m_lateAttachByPath.end()) {
        it->second.insert(key, value);
        return;
    }
    // A sample known only from its file has no copy in memory, so the number is written at once. A
    // directory without metadata gets none.
    if (auto meta = readMeta(directory)) {
        meta->insert(key, value);
        writeMeta(*meta, directory);
    }
}

// Numbers the event, adds the sample's identity and flags, and posts the finished line to the
// event queue. The state for a directory is built at its first event and reused for later ones, so
// the sequence goes on without reading the file each time.
void SessionSampleRecorder::emit(const QString& event, const std::optional<QString>& requestID,
    const SampleDirectory& sampleDirectory, const JsonObject& payload)
{
    assertOwningThread();
    // A given directory wins over the active session, which lets events still reach a sample that
    // has been closed.
    const SampleDirectory target = sampleDirectory ? sampleDirectory : m_sessionDir;
    if (!target) {
        TROVLOG_DEBUG(
            Trovlog::general, "SessionSampleRecorder: emit dropped event=%{public}s (no session dir)", event);
        return;
    }
    const QString key = resolvedPath(*target);
    auto it = m_obsByPath.find(key);
    if (it == m_obsByPath.end()) {
        SessionObsState state;
        const JsonObject meta = readMeta(*target).value_or(JsonObject());
        const QString* id = stringValue(meta, u"sessionID");
        state.sessionID = id ? *id : newUuid();
        const JsonValue* flags = meta.find(u"flagVector");
        state.flagVector
            = flags && flags->asObject() ? *flags->asObject() : reliabilityFlagVector(std::nullopt);
        // Continues the numbering of an earlier run: a stored 7 makes the next event 8. Without a
        // stored number the first event is 1.
        state.sequence = integerValue(meta, u"eventSequenceHighWater").value_or(0);
        const QString* build = stringValue(meta, u"build");
        state.build = build ? *build : kInvalidMissingBuild;
        // Elapsed times count from the moment this state is built, so the first event of a
        // directory shows about 0 ms.
        state.startedAtMonotonic = m_clock.monotonicSeconds();
        it = m_obsByPath.emplace(key, std::move(state)).first;
    }
    // Raised before the line is serialised, so an event that fails later leaves a gap and its
    // number is not used twice.
    it->second.sequence += 1;
    const SessionObsState state = it->second;
    updateEventSequenceHighWaterInMemory(state.sequence, *target);

    const double elapsedMs = (m_clock.monotonicSeconds() - state.startedAtMonotonic) * 1000.0;
    // The elapsed time is held at 0 or above and loses its fraction: 12.9 ms is stored as 12.
    JsonObject record { { QStringLiteral("schemaVersion"), 1 }, { QStringLiteral("event"), event },
        { QStringLiteral("sessionID"), state.sessionID }, { QStringLiteral("sequence"), state.sequence },
        { QStringLiteral("wallTime"), nowText() },
        { QStringLiteral("monotonicMsSinceSessionStart"), static_cast<qint64>(std::max(0.0, elapsedMs)) },
        { QStringLiteral("build"), state.build }, { QStringLiteral("flagVector"), state.flagVector },
        { QStringLiteral("payload"), payload } };
    if (requestID)
        record.insert(QStringLiteral("requestID"), *requestID);
    const auto line = JsonWriter::write(JsonValue(std::move(record)), JsonWriter::Options {});
    if (!line) {
        TROVLOG_ERROR(
            Trovlog::general, "SessionSampleRecorder: emit serialize failed event=%{public}s", event);
        return;
    }
    QObject* context = m_context.get();
    // The job carries copies of the line and path and does not touch the recorder's state, which
    // belongs to the owning thread.
    eventIOQueue().post([context, event, line = *line, path = *target + QLatin1Char('/') + kEventsFileName] {
        auto appended = JsonLinesFile::append(path, line);
        if (appended)
            return;
        // The failure is logged back on the owning thread. The event is not queued again.
        QMetaObject::invokeMethod(
            context,
            [event, description = appended.error().logDescription()] {
                TROVLOG_ERROR(Trovlog::general,
                    "SessionSampleRecorder: emit write failed event=%{public}s err=%{public}s", event,
                    description);
            },
            Qt::QueuedConnection);
    });
}

// Merges the batch into whichever copy of the metadata is current for the directory and then
// writes that copy. The cases must be tried in the same order as in metadata(), or a batch would
// go into an older copy and be overwritten by the newer one.
void SessionSampleRecorder::noteBatch(const JsonObject& batch, const SampleDirectory& sampleDirectory)
{
    assertOwningThread();
    if (batch.isEmpty())
        return;
    JsonObject admitted = batch;
    // Works on a copy, so the caller's batch keeps its text. A batch made up of raw text alone
    // ends here without a write.
    if (!rawSamplingEnabled(sampleDirectory)) {
        for (const QString& key : rawTextMetaKeys())
            admitted.remove(key);
        if (admitted.isEmpty())
            return;
    }
    if (!sampleDirectory) {
        if (!m_sessionDir)
            return;
        merge(m_meta, admitted);
        writeMeta(m_meta, *m_sessionDir);
        return;
    }
    if (isActiveDirectory(*sampleDirectory)) {
        merge(m_meta, admitted);
        writeMeta(m_meta, *sampleDirectory);
        return;
    }
    // The entry stays in the map with the merged values, so a later attach() starts from them.
    if (auto it = m_lateAttachByPath.find(resolvedPath(*sampleDirectory)); it != m_lateAttachByPath.end()) {
        merge(it->second, admitted);
        writeMeta(it->second, *sampleDirectory);
        return;
    }
    // A directory without metadata is not a sample directory: create nothing.
    auto meta = readMeta(*sampleDirectory);
    if (!meta)
        return;
    merge(*meta, admitted);
    // The merged object becomes the pending entry, so a second batch reads it even before the file
    // has been replaced.
    writeMeta(*meta, *sampleDirectory);
}

void SessionSampleRecorder::logFrame(const QString& text, bool isFinal)
{
    // Frames hold the dictated text itself, so besides an open session and handle they need raw
    // sampling to be on.
    if (!m_sessionDir || !m_activeRawSamplingEnabled || !m_framesHandle)
        return;
    const auto line = JsonWriter::write(
        JsonValue(JsonObject { { QStringLiteral("t"), nowText() }, { QStringLiteral("final"), isFinal },
            { QStringLiteral("len"), characterCount(text) }, { QStringLiteral("text"), text } }),
        JsonWriter::Options {});
    if (!line)
        return;
    // The job shares ownership of the handle, so the file object outlives enqueueFramesClose()
    // letting go of it. Writes and the close use the same queue and so keep their order.
    ioQueue().post([handle = m_framesHandle, bytes = *line + '\n'] { handle->write(bytes); });
}

void SessionSampleRecorder::flushPendingIO()
{
    // Posts the active metadata first, so that the drain below covers it as well.
    if (m_sessionDir)
        writeMeta(m_meta, *m_sessionDir);
    // Asks the member and not ioQueue(), which would create a queue just to drain it. Completions
    // still need the main loop, so pending entries can remain after this returns.
    if (m_ioQueue)
        m_ioQueue->drain();
    if (m_eventIOQueue)
        m_eventIOQueue->drain();
}

QCoro::Task<void> SessionSampleRecorder::flushPendingIOAsync()
{
    if (m_sessionDir)
        writeMeta(m_meta, *m_sessionDir);
    // The context and both queues are fetched before the first suspension, since the coroutine
    // then continues on a queue and may not touch members or create queues there.
    QObject* home = m_context.get();
    SerialExecutor& io = ioQueue();
    SerialExecutor& events = eventIOQueue();
    // Each hop queues behind the writes already posted to that queue.
    co_await io.hop();
    co_await events.hop();
    // Brings the caller back to the owning thread, where the recorder's methods may be used again.
    co_await hopTo(home);
}

// Only the delivery policy depends on the argument; the other flags are fixed. Without an action
// the policy is "legacy", which is also what emit() records for a sample whose metadata has no
// flags.
JsonObject SessionSampleRecorder::reliabilityFlagVector(
    std::optional<PostDictationAction> postDictationAction)
{
    QString policy = QStringLiteral("legacy");
    if (postDictationAction) {
        switch (*postDictationAction) {
        case PostDictationAction::pasteRaw:
            policy = QStringLiteral("instant");
            break;
        case PostDictationAction::structureThenPaste:
            policy = QStringLiteral("accurate");
            break;
        case PostDictationAction::pasteStructured:
            policy = QStringLiteral("await_structured");
            break;
        }
    }
    return JsonObject { { QStringLiteral("delivery_observability_v1"), true },
        { QStringLiteral("structure_observability_v1"), true },
        { QStringLiteral("delivery_orchestrator_v1"), true },
        { QStringLiteral("delivery_policy_v1"), policy }, { QStringLiteral("delivery_scheduler_v1"), false },
        { QStringLiteral("hard_delivery_deadline_v1"), false },
        { QStringLiteral("apple_teardown_barrier_v1"), false },
        { QStringLiteral("warmup_coalescing_v1"), true },
        { QStringLiteral("strict_structure_input_deliverable_v1"), false },
        { QStringLiteral("structure_scheduler_v1"), true },
        { QStringLiteral("structure_stage_deadlines_v1"), false },
        { QStringLiteral("legacy_dynamic_structure_timeout_v1"), true },
        { QStringLiteral("late_final_offer_v1"), false } };
}

QString SessionSampleRecorder::contentHash(QStringView text)
{
    return Sha256::contentHash(text);
}

QString SessionSampleRecorder::buildIdentity()
{
    // Linux builds carry one version and no separate build number.
    BuildInfo info;
    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
        info.shortVersion = version;
    // applicationFilePath() needs an application object. Without one, the path comes from the link
    // that Linux keeps for the running process.
    info.executablePath = QCoreApplication::instance()
        ? QCoreApplication::applicationFilePath()
        : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return buildIdentity(info);
}

// Adds the size and modification time of the executable, so that two builds with the same version
// can be told apart. Version 1.4 without a build number, 1000 bytes long and modified at second
// 500, gives "1.4+?-bin1000-500". If the file is not found, both numbers are 0.
QString SessionSampleRecorder::buildIdentity(const BuildInfo& info)
{
    qint64 size = 0;
    qint64 mtime = 0;
    if (const QFileInfo file(info.executablePath); !info.executablePath.isEmpty() && file.exists()) {
        size = file.size();
        mtime = file.lastModified().toSecsSinceEpoch();
    }
    return QStringLiteral("%1+%2-bin%3-%4")
        .arg(info.shortVersion.value_or(QStringLiteral("?")), info.buildVersion.value_or(QStringLiteral("?")))
        .arg(size)
        .arg(mtime);
}

// ---- Selection, attachments, corrections and chunks

SessionSampleRecorder::SelectionMapping SessionSampleRecorder::mapLegacyUsedSourceForSelection(
    const QString& usedSource)
{
    // A null reason means that there is none to report, as for "deliverable".
    struct Row {
        const char16_t* used;
        const char16_t* selected;
        const char16_t* reason;
    };
    static constexpr Row rows[] = {
        { u"deliverable", u"deliverable", nullptr },
        { u"none", u"none", u"emptySelection" },
        { u"instant-policy", u"frozenStreaming", u"instantPolicy" },
        { u"frozenStreaming", u"frozenStreaming", u"instantPolicy" },
        { u"fallback-timeout", u"frozenStreaming", u"legacy-fallback-timeout" },
        { u"fallback-tooShort", u"frozenStreaming", u"candidateRejected" },
        { u"fallback-streaming", u"frozenStreaming", u"legacy-fallback-streaming" },
        { u"fallback-cancelled", u"none", u"cancelled" },
        { u"fallback-engineNoResult", u"frozenStreaming", u"engineNoResult" },
        { u"fallback-noAudio", u"frozenStreaming", u"audioUnavailable" },
        { u"fallback-tiny", u"frozenStreaming", u"candidateNotStarted" },
    };
    for (const Row& row : rows) {
        // The whole name must match, including case; a name that merely starts like a row falls
        // through to the default.
        if (usedSource == QStringView(row.used)) {
            return { QString::fromUtf16(row.selected),
                row.reason ? std::optional(QString::fromUtf16(row.reason)) : std::nullopt };
        }
    }
    // An unlisted source counts as frozen streaming text and keeps its name in the reason: "other"
    // gives "legacy-other".
    return { QStringLiteral("frozenStreaming"), QStringLiteral("legacy-") + usedSource };
}

// Reduces an error text to a fixed word, which noteChunk() stores in its place while raw sampling
// is off.
QString SessionSampleRecorder::chunkErrorKind(const QString& error)
{
    const QString lowered = error.toLower();
    // The first matching row wins, so "No speech, request timed out" is noSpeech and not timeout.
    // The needles must be in lower case, because they are compared with the lowered text.
    static const std::pair<QLatin1StringView, QLatin1StringView> rows[] = {
        { QLatin1StringView("no speech"), QLatin1StringView("noSpeech") },
        { QLatin1StringView("kafassistanterrordomain"), QLatin1StringView("noSpeech") },
        { QLatin1StringView("no result"), QLatin1StringView("noResult") },
        { QLatin1StringView("unavailable"), QLatin1StringView("unavailable") },
        { QLatin1StringView("timeout"), QLatin1StringView("timeout") },
        { QLatin1StringView("timed out"), QLatin1StringView("timeout") },
    };
    for (const auto& [needle, kind] : rows) {
        if (lowered.contains(needle))
            return kind;
    }
    return QStringLiteral("engineError");
}

// Stores the first selection for a sample and refuses later ones. True means that this call was
// taken as the selection; false means no directory or an earlier selection.
bool SessionSampleRecorder::recordDeliverySelection(const QString& usedSource,
    const std::optional<QString>& selectedText, const SampleDirectory& sampleDirectory,
    const std::optional<QString>& requestID, const std::optional<qint64>& waitMs)
{
    if (!sampleDirectory) {
        TROVLOG_DEBUG(
            Trovlog::general, "SessionSampleRecorder: recordDeliverySelection dropped (no sampleDirectory)");
        return false;
    }
    const SelectionMapping mapping = mapLegacyUsedSourceForSelection(usedSource);
    // A missing text is treated as an empty one, so the length and hash fields are always filled
    // in.
    const QString text = selectedText.value_or(QString());
    const QString hash = contentHash(text);
    // The earlier selection stays as it is; the attempt is recorded as an event that names both
    // sources.
    if (const auto meta = metadata(sampleDirectory);
        meta && hasNonEmptyString(*meta, u"deliverySelectedSource")) {
        const QString* originalRequest = stringValue(*meta, u"deliverySelectionRequestID");
        emit(QStringLiteral("delivery.duplicate_selection.prevented"), requestID, sampleDirectory,
            JsonObject {
                { QStringLiteral("originalSelectedSource"), *stringValue(*meta, u"deliverySelectedSource") },
                { QStringLiteral("incomingSelectedSource"), mapping.selectedSource },
                { QStringLiteral("originalRequestID"),
                    originalRequest ? JsonValue(*originalRequest) : JsonValue(nullptr) },
                { QStringLiteral("incomingContentHash"), hash } });
        return false;
    }
    const qint64 length = characterCount(text);
    JsonObject batch { { QStringLiteral("usedSource"), usedSource },
        { QStringLiteral("deliverySelectedSource"), mapping.selectedSource },
        { QStringLiteral("deliverySelectionLength"), length },
        { QStringLiteral("deliverySelectionHash"), hash } };
    if (mapping.reason)
        batch.insert(QStringLiteral("deliverySelectionReason"), *mapping.reason);
    if (requestID)
        batch.insert(QStringLiteral("deliverySelectionRequestID"), *requestID);
    // Stored before the event is emitted, so the selection is already in the metadata when a
    // second call checks for it.
    noteBatch(batch, sampleDirectory);

    JsonObject payload { { QStringLiteral("selectedSource"), mapping.selectedSource },
        { QStringLiteral("legacyUsedSource"), usedSource }, { QStringLiteral("contentLength"), length },
        { QStringLiteral("contentHash"), hash }, { QStringLiteral("normalizationVersion"), 1 } };
    if (mapping.reason)
        payload.insert(QStringLiteral("selectionReason"), *mapping.reason);
    // Goes into the event only; the metadata batch does not hold the wait.
    if (waitMs)
        payload.insert(QStringLiteral("waitMs"), *waitMs);
    emit(QStringLiteral("delivery.selection.made"), requestID, sampleDirectory, payload);
    return true;
}

void SessionSampleRecorder::attachDeliverable(const std::optional<QString>& text, const QString& usedSource,
    const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID,
    const std::optional<QString>& engineOutcome, const std::optional<QString>& engineSkipReason)
{
    if (!sampleDirectory) {
        TROVLOG_DEBUG(Trovlog::general,
            "SessionSampleRecorder: attachDeliverable dropped (no sampleDirectory) source=%{public}s",
            usedSource);
        return;
    }
    attach(*sampleDirectory, text, usedSource, requestID, engineOutcome, engineSkipReason);
}

// Records the engine's result in the metadata and reports it with two events. It edits a copy of
// the metadata and puts it back as a whole, so changes made elsewhere in the meantime have to be
// carried over by hand, as with the sequence number below.
void SessionSampleRecorder::attach(const QString& directory, const std::optional<QString>& text,
    const QString& usedSource, const std::optional<QString>& requestID,
    const std::optional<QString>& engineOutcome, const std::optional<QString>& engineSkipReason)
{
    auto found = metadata(directory);
    if (!found) {
        TROVLOG_ERROR(Trovlog::general, "SessionSampleRecorder: attach no meta for %s",
            QFileInfo(directory).fileName());
        return;
    }
    JsonObject meta = std::move(*found);
    const qint64 length = text ? characterCount(*text) : 0;
    // A selection was already made, so this result came too late to be used. That is reported, but
    // the result is still recorded below.
    if (hasNonEmptyString(meta, u"deliverySelectedSource")) {
        emit(QStringLiteral("delivery.late_result.discarded"), requestID, directory,
            JsonObject {
                { QStringLiteral("originalSelectedSource"), *stringValue(meta, u"deliverySelectedSource") },
                { QStringLiteral("incomingUsedSource"), usedSource },
                { QStringLiteral("contentLength"), length } });
    }
    // With raw sampling off, a text left in the copy is also taken out, so it does not return to
    // the file with this write.
    const JsonValue* raw = meta.find(u"rawSamplingEnabled");
    if (raw && raw->asBool() && *raw->asBool())
        meta.insert(QStringLiteral("deliverableText"), optionalString(text));
    else
        meta.remove(u"deliverableText");
    meta.insert(QStringLiteral("deliverableLength"), length);
    // A cancelled fallback is the one earlier word a real result overrides.
    const QString* storedSource = stringValue(meta, u"usedSource");
    // Otherwise the first source stays: a stored "deliverable" is kept, while a missing or empty
    // value is filled.
    if (!storedSource || storedSource->isEmpty() || *storedSource == QLatin1StringView("fallback-cancelled"))
        meta.insert(QStringLiteral("usedSource"), usedSource);
    meta.insert(QStringLiteral("deliverableAt"), nowText());
    QString outcome;
    // A non-empty outcome from the engine is taken as it is. Otherwise the text decides, and one
    // of blanks alone counts as "empty".
    if (engineOutcome && !engineOutcome->isEmpty())
        outcome = *engineOutcome;
    else
        outcome = text && !TextTrimming::isBlank(*text) ? QStringLiteral("ready") : QStringLiteral("empty");
    meta.insert(QStringLiteral("deliveryEngineOutcome"), outcome);
    if (engineSkipReason)
        meta.insert(QStringLiteral("engineSkipReason"), *engineSkipReason);
    const QString hash = contentHash(text.value_or(QString()));
    meta.insert(QStringLiteral("deliverableContentHash"), hash);
    if (requestID)
        meta.insert(QStringLiteral("deliveryRequestID"), *requestID);
    const QString key = resolvedPath(directory);
    // The late-result event may have raised the number after the copy was made. If the copy holds
    // 4 and that event was 5, writing the copy unchanged would put 4 back.
    if (auto obs = m_obsByPath.find(key); obs != m_obsByPath.end())
        meta.insert(QStringLiteral("eventSequenceHighWater"), obs->second.sequence);
    writeMeta(meta, directory);
    // The active session must take over the edited copy, or its next write would undo these
    // changes.
    if (isActiveDirectory(directory))
        m_meta = meta;
    // The result has arrived, so the sample no longer waits. Removed after writeMeta(), whose
    // pending entry answers the next read.
    m_lateAttachByPath.erase(key);

    emit(QStringLiteral("delivery.candidate.ready"), requestID, directory,
        JsonObject { { QStringLiteral("engineOutcome"), outcome },
            { QStringLiteral("contentLength"), length }, { QStringLiteral("contentHash"), hash },
            { QStringLiteral("legacyUsedSource"), usedSource },
            { QStringLiteral("engineSkipReason"), optionalString(engineSkipReason) } });
    // A second event closes the request. It follows the candidate event with the next sequence
    // number.
    emit(QStringLiteral("delivery.request.terminal"), requestID, directory,
        JsonObject { { QStringLiteral("outcome"), outcome },
            { QStringLiteral("legacyUsedSource"), usedSource },
            { QStringLiteral("engineSkipReason"), optionalString(engineSkipReason) } });
}

// Stores hashes, lengths and counts of a correction, not its text, so raw sampling need not be
// asked. A stage other than the two named here is ignored.
void SessionSampleRecorder::recordContextualCorrection(const ContextualASRCorrection::Result& result,
    const ContextualCorrectionSession& session, const QString& stage, const QString& source,
    const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID)
{
    QString prefix;
    if (stage == QLatin1StringView("delivery"))
        prefix = QStringLiteral("deliveryContextualCorrection.");
    else if (stage == QLatin1StringView("structureInput"))
        prefix = QStringLiteral("structureInputContextualCorrection.");
    else
        return;
    // Unlike the other recording methods, this one insists on a request ID that is not empty and
    // on existing metadata.
    if (!sampleDirectory || !requestID || requestID->isEmpty() || !metadata(sampleDirectory))
        return;
    JsonObject payload { { QStringLiteral("policyVersion"), session.policyVersion },
        { QStringLiteral("snapshotDigest"), session.digest },
        { QStringLiteral("lexiconDigest"), session.lexiconDigest },
        { QStringLiteral("originalHash"), contentHash(result.originalText) },
        { QStringLiteral("revisedHash"), contentHash(result.text) },
        { QStringLiteral("originalLength"), characterCount(result.originalText) },
        { QStringLiteral("revisedLength"), characterCount(result.text) },
        { QStringLiteral("editCount"), static_cast<qint64>(result.edits.size()) },
        { QStringLiteral("status"), result.status } };
    JsonObject batch;
    // The prefix keeps the two stages apart in one flat object, for example
    // "deliveryContextualCorrection.status", so recording one does not overwrite the other.
    for (const auto& member : payload.members())
        batch.insert(prefix + member.key, member.value);
    noteBatch(batch, sampleDirectory);
    // Added after the batch was filled, so stage and source appear in the event but not in the
    // metadata.
    payload.insert(QStringLiteral("stage"), stage);
    payload.insert(QStringLiteral("source"), source);
    emit(QStringLiteral("transcript.contextual_correction"), requestID, sampleDirectory, payload);
}

// Appends one entry to the sample's chunk list and emits an event for it. Calls are not matched by
// index, so reporting a chunk twice gives two entries.
void SessionSampleRecorder::noteChunk(int index, int total, double duration,
    const std::optional<QString>& text, const std::optional<QString>& error,
    const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID)
{
    if (!sampleDirectory) {
        TROVLOG_DEBUG(Trovlog::general,
            "SessionSampleRecorder: noteChunk dropped (no sampleDirectory) index=%ld/%ld", index, total);
        return;
    }
    JsonArray chunks;
    // Starts from the stored list because noteBatch() replaces the whole array; beginning with an
    // empty one would lose the earlier chunks.
    if (const auto meta = metadata(sampleDirectory)) {
        if (const JsonValue* existing = meta->find(u"chunks"); existing && existing->asArray())
            chunks = *existing->asArray();
    }
    const bool raw = rawSamplingEnabled(sampleDirectory);
    const qint64 length = text ? characterCount(*text) : 0;
    const QString hash = contentHash(text.value_or(QString()));
    JsonObject entry { { QStringLiteral("index"), index }, { QStringLiteral("total"), total },
        { QStringLiteral("duration"), duration } };
    // noteBatch() filters top-level keys only and does not look inside the array, so text must be
    // held back here.
    if (raw && text)
        entry.insert(QStringLiteral("text"), *text);
    entry.insert(QStringLiteral("textLength"), length);
    entry.insert(QStringLiteral("textHash"), hash);
    if (error) {
        if (raw)
            entry.insert(QStringLiteral("error"), *error);
        else
            entry.insert(QStringLiteral("errorKind"), chunkErrorKind(*error));
    }
    if (requestID)
        entry.insert(QStringLiteral("requestID"), *requestID);
    chunks.push_back(std::move(entry));
    noteBatch(JsonObject { { QStringLiteral("chunks"), std::move(chunks) } }, sampleDirectory);

    QString outcome;
    // An error decides the outcome even when some text came with it.
    if (error)
        outcome = QStringLiteral("engineError");
    else
        outcome = text && !TextTrimming::isBlank(*text) ? QStringLiteral("ready") : QStringLiteral("empty");
    // The metadata keeps the duration in seconds, the event in whole milliseconds: 1.25 becomes
    // 1250.
    JsonObject payload { { QStringLiteral("index"), index }, { QStringLiteral("total"), total },
        { QStringLiteral("durationMs"), static_cast<qint64>(duration * 1000.0) },
        { QStringLiteral("outcome"), outcome }, { QStringLiteral("contentLength"), length },
        { QStringLiteral("contentHash"), hash } };
    // With raw sampling the error member is present even without an error, as null. Without it,
    // the kind appears only for a chunk that failed.
    if (raw)
        payload.insert(QStringLiteral("error"), optionalString(error));
    else if (error)
        payload.insert(QStringLiteral("errorKind"), chunkErrorKind(*error));
    emit(QStringLiteral("delivery.chunk.terminal"), requestID, sampleDirectory, payload);
}

} // namespace velmora
