#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"

namespace velmora {

namespace {

template <class Enum, std::size_t N>
std::optional<Enum> enumFromString(const std::array<Enum, N>& cases, const QString& raw)
{
    for (Enum value : cases) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace

QString toString(LongSessionAnalysisRunKind kind)
{
    switch (kind) {
    case LongSessionAnalysisRunKind::realtime:
        return QStringLiteral("realtime");
    case LongSessionAnalysisRunKind::postMeeting:
        return QStringLiteral("postMeeting");
    case LongSessionAnalysisRunKind::postPersonal:
        return QStringLiteral("postPersonal");
    case LongSessionAnalysisRunKind::cleanTranscript:
        break;
    }
    return QStringLiteral("cleanTranscript");
}

std::optional<LongSessionAnalysisRunKind> longSessionAnalysisRunKindFromString(const QString& raw)
{
    return enumFromString(kAllLongSessionAnalysisRunKinds, raw);
}

QString toString(LongSessionAnalysisRunStatus status)
{
    switch (status) {
    case LongSessionAnalysisRunStatus::planning:
        return QStringLiteral("planning");
    case LongSessionAnalysisRunStatus::running:
        return QStringLiteral("running");
    case LongSessionAnalysisRunStatus::partial:
        return QStringLiteral("partial");
    case LongSessionAnalysisRunStatus::completed:
        return QStringLiteral("completed");
    case LongSessionAnalysisRunStatus::failed:
        return QStringLiteral("failed");
    case LongSessionAnalysisRunStatus::cancelled:
        break;
    }
    return QStringLiteral("cancelled");
}

std::optional<LongSessionAnalysisRunStatus> longSessionAnalysisRunStatusFromString(const QString& raw)
{
    return enumFromString(kAllLongSessionAnalysisRunStatuses, raw);
}

QString toString(LongSessionAnalysisActivationStatus status)
{
    switch (status) {
    case LongSessionAnalysisActivationStatus::pending:
        return QStringLiteral("pending");
    case LongSessionAnalysisActivationStatus::activated:
        return QStringLiteral("activated");
    case LongSessionAnalysisActivationStatus::failed:
        break;
    }
    return QStringLiteral("failed");
}

std::optional<LongSessionAnalysisActivationStatus> longSessionAnalysisActivationStatusFromString(
    const QString& raw)
{
    return enumFromString(kAllLongSessionAnalysisActivationStatuses, raw);
}

QString LongSessionAnalysisRun::endpointSHA256For(const QUrl& baseURL)
{
    const int port = baseURL.port();
    return LongSessionStableSHA256::hexDigest(baseURL.scheme() + QStringLiteral("://") + baseURL.host() + u':'
        + QString::number(port < 0 ? 0 : port));
}

LongSessionAnalysisRun LongSessionAnalysisRun::started(const LongSessionAnalysisRunIdentity& identity,
    QString endpointSHA256, PostMeetingCapabilityProfile profile, QList<LongSessionAnalysisWindow> windows,
    const QDateTime& at)
{
    LongSessionAnalysisRun run;
    run.schemaVersion = 2;
    run.id = QUuid::createUuid();
    run.sessionID = identity.sessionID;
    run.kind = identity.kind;
    run.providerGroup = identity.providerGroup;
    run.modelID = identity.modelID;
    run.endpointSHA256 = std::move(endpointSHA256);
    run.sourceRevisionSHA256 = identity.sourceRevisionSHA256;
    run.promptVersion = identity.promptVersion;
    run.capabilityProfile = std::move(profile);
    run.windows = std::move(windows);
    run.mergeRoundsCompleted = 0;
    run.startedAt = at;
    run.updatedAt = at;
    run.status = LongSessionAnalysisRunStatus::running;
    return run;
}

bool LongSessionAnalysisRun::hasIdentity(const LongSessionAnalysisRunIdentity& identity) const
{
    return sessionID == identity.sessionID && sourceRevisionSHA256 == identity.sourceRevisionSHA256
        && modelID == identity.modelID && providerGroup == identity.providerGroup && kind == identity.kind
        && promptVersion == identity.promptVersion;
}

void LongSessionAnalysisRun::resume(
    const QList<LongSessionAnalysisWindow>& plannedWindows, const QDateTime& at)
{
    if (windows.isEmpty())
        windows = plannedWindows;
    status = LongSessionAnalysisRunStatus::running;
    updatedAt = at;
    error.reset();
    providerErrorMessage.reset();
    endedAt.reset();
}

void LongSessionAnalysisRun::setDroppedCandidateCount(const QString& windowID, qint64 count)
{
    if (count < 1) {
        if (droppedCandidateCounts)
            droppedCandidateCounts->erase(windowID);
        return;
    }
    if (!droppedCandidateCounts)
        droppedCandidateCounts.emplace();
    (*droppedCandidateCounts)[windowID] = count;
}

qint64 LongSessionAnalysisRun::droppedCandidateTotal() const
{
    qint64 total = 0;
    if (droppedCandidateCounts) {
        for (const auto& [windowID, count] : *droppedCandidateCounts)
            total += count;
    }
    return total;
}

double LongSessionAnalysisRun::uncoveredCharacterFraction(const QSet<QString>& windowIDs) const
{
    // Summed as doubles: exact for any realistic transcript, and two decoded
    // offsets far apart cannot overflow.
    double total = 0;
    double covered = 0;
    for (const LongSessionAnalysisWindow& window : windows) {
        const double length = window.coreEndChar > window.coreStartChar
            ? double(window.coreEndChar) - double(window.coreStartChar)
            : 0.0;
        total += length;
        if (windowIDs.contains(window.id))
            covered += length;
    }
    if (total < 1)
        return windowIDs.isEmpty() ? 0.0 : 1.0;
    return covered / total;
}

JsonValue LongSessionAnalysisRun::toJson() const
{
    JsonObject object {
        { QStringLiteral("schemaVersion"), schemaVersion },
        { QStringLiteral("id"), UuidText::format(id) },
        { QStringLiteral("sessionID"), UuidText::format(sessionID) },
        { QStringLiteral("kind"), toString(kind) },
        { QStringLiteral("providerGroup"), providerGroup },
    };
    if (actualProviderID)
        object.insert(QStringLiteral("actualProviderID"), *actualProviderID);
    object.insert(QStringLiteral("modelID"), modelID);
    object.insert(QStringLiteral("endpointSHA256"), endpointSHA256);
    object.insert(QStringLiteral("sourceRevisionSHA256"), sourceRevisionSHA256);
    object.insert(QStringLiteral("promptVersion"), promptVersion);
    object.insert(QStringLiteral("capabilityProfile"), capabilityProfile.toJson());
    object.insert(
        QStringLiteral("windows"), insight_json::array(windows, &LongSessionAnalysisWindow::toJson));
    object.insert(QStringLiteral("completedWindowIDs"), analysis_json::texts(completedWindowIDs));
    object.insert(QStringLiteral("failedWindowIDs"), analysis_json::texts(failedWindowIDs));
    object.insert(QStringLiteral("mergeRoundsCompleted"), mergeRoundsCompleted);
    object.insert(QStringLiteral("startedAt"), analysis_json::date(startedAt));
    object.insert(QStringLiteral("updatedAt"), analysis_json::date(updatedAt));
    if (endedAt)
        object.insert(QStringLiteral("endedAt"), analysis_json::date(*endedAt));
    object.insert(QStringLiteral("status"), toString(status));
    const auto optionalText = [&object](const char* key, const std::optional<QString>& value) {
        if (value)
            object.insert(QString::fromLatin1(key), *value);
    };
    optionalText("finalArtifactPath", finalArtifactPath);
    optionalText("error", error);
    optionalText("providerErrorMessage", providerErrorMessage);
    if (activationStatus)
        object.insert(QStringLiteral("activationStatus"), toString(*activationStatus));
    optionalText("activationError", activationError);
    optionalText("activationWarning", activationWarning);
    if (activatedAt)
        object.insert(QStringLiteral("activatedAt"), analysis_json::date(*activatedAt));
    if (droppedCandidateCounts)
        object.insert(QStringLiteral("droppedCandidateCounts"),
            analysis_json::map(*droppedCandidateCounts, [](qint64 count) { return JsonValue(count); }));
    optionalText("personalRecoveryIdentity", personalRecoveryIdentity);
    optionalText("personalRuntimeIdentity", personalRuntimeIdentity);
    optionalText("personalRecordContextSHA", personalRecordContextSHA);
    if (personalExecutionID)
        object.insert(QStringLiteral("personalExecutionID"), UuidText::format(*personalExecutionID));
    optionalText("personalOrganizationCheckpointIdentity", personalOrganizationCheckpointIdentity);
    if (personalExtractionHashes)
        object.insert(QStringLiteral("personalExtractionHashes"),
            analysis_json::map(
                *personalExtractionHashes, [](const QString& hash) { return JsonValue(hash); }));
    if (personalSourceFrame)
        object.insert(QStringLiteral("personalSourceFrame"), personalSourceFrame->toJson());
    if (personalEvidenceAttempts)
        object.insert(QStringLiteral("personalEvidenceAttempts"),
            analysis_json::map(*personalEvidenceAttempts,
                [](const QUuid& execution) { return JsonValue(UuidText::format(execution)); }));
    return object;
}

JsonReadResult<LongSessionAnalysisRun> LongSessionAnalysisRun::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    LongSessionAnalysisRun run;
    run.schemaVersion = read.required<qint64>(u"schemaVersion");
    run.id = read.required<QUuid>(u"id");
    run.sessionID = read.required<QUuid>(u"sessionID");
    run.kind = read.requiredEnum(u"kind", &longSessionAnalysisRunKindFromString);
    run.providerGroup = read.required<QString>(u"providerGroup");
    run.actualProviderID = read.optional<QString>(u"actualProviderID");
    run.modelID = read.required<QString>(u"modelID");
    run.endpointSHA256 = read.required<QString>(u"endpointSHA256");
    run.sourceRevisionSHA256 = read.required<QString>(u"sourceRevisionSHA256");
    run.promptVersion = read.required<QString>(u"promptVersion");
    run.capabilityProfile = read.requiredObject<PostMeetingCapabilityProfile>(
        u"capabilityProfile", &PostMeetingCapabilityProfile::fromJson);
    run.windows
        = read.requiredList<LongSessionAnalysisWindow>(u"windows", &LongSessionAnalysisWindow::fromJson);
    run.completedWindowIDs = read.required<QStringList>(u"completedWindowIDs");
    run.failedWindowIDs = read.required<QStringList>(u"failedWindowIDs");
    run.mergeRoundsCompleted = read.required<qint64>(u"mergeRoundsCompleted");
    run.startedAt = read.requiredDate(u"startedAt");
    run.updatedAt = read.requiredDate(u"updatedAt");
    run.endedAt = read.optionalDate(u"endedAt");
    run.status = read.requiredEnum(u"status", &longSessionAnalysisRunStatusFromString);
    run.finalArtifactPath = read.optional<QString>(u"finalArtifactPath");
    run.error = read.optional<QString>(u"error");
    run.providerErrorMessage = read.optional<QString>(u"providerErrorMessage");
    run.activationStatus
        = read.optionalEnum(u"activationStatus", &longSessionAnalysisActivationStatusFromString);
    run.activationError = read.optional<QString>(u"activationError");
    run.activationWarning = read.optional<QString>(u"activationWarning");
    run.activatedAt = read.optionalDate(u"activatedAt");
    run.droppedCandidateCounts = read.optionalMap<qint64>(u"droppedCandidateCounts");
    run.personalRecoveryIdentity = read.optional<QString>(u"personalRecoveryIdentity");
    run.personalRuntimeIdentity = read.optional<QString>(u"personalRuntimeIdentity");
    run.personalRecordContextSHA = read.optional<QString>(u"personalRecordContextSHA");
    run.personalExecutionID = read.optional<QUuid>(u"personalExecutionID");
    run.personalOrganizationCheckpointIdentity
        = read.optional<QString>(u"personalOrganizationCheckpointIdentity");
    run.personalExtractionHashes = read.optionalMap<QString>(u"personalExtractionHashes");
    run.personalSourceFrame
        = read.optionalObject<PersonalSourceFrame>(u"personalSourceFrame", &PersonalSourceFrame::fromJson);
    run.personalEvidenceAttempts = read.optionalMap<QUuid>(u"personalEvidenceAttempts");
    if (read.failed())
        return std::unexpected(read.error());
    return run;
}

} // namespace velmora
