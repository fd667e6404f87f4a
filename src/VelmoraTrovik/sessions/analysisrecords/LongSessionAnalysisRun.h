#pragma once

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunStatus.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"
#include "VelmoraTrovik/sessions/analysisrecords/PersonalSourceFrame.h"
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"

#include "VelmoraBase/json/JsonReader.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <array>
#include <map>
#include <optional>

namespace velmora {

class JsonValue;

// What a run is for.
enum class LongSessionAnalysisRunKind {
    realtime, // rolling insights while a session records
    postMeeting, // the analysis of a meeting, and its overview retry
    postPersonal, // the analysis of a personal recording or note, and its overview retry
    cleanTranscript, // the language-model clean-up of the transcript
};
inline constexpr std::array<LongSessionAnalysisRunKind, 4> kAllLongSessionAnalysisRunKinds {
    LongSessionAnalysisRunKind::realtime, LongSessionAnalysisRunKind::postMeeting,
    LongSessionAnalysisRunKind::postPersonal, LongSessionAnalysisRunKind::cleanTranscript
};
// Raw values are the case names.
QString toString(LongSessionAnalysisRunKind kind);
// Exact, case-sensitive match of a raw value.
std::optional<LongSessionAnalysisRunKind> longSessionAnalysisRunKindFromString(const QString& raw);

// Whether a completed run's result was published into its session.
enum class LongSessionAnalysisActivationStatus { pending, activated, failed };
inline constexpr std::array<LongSessionAnalysisActivationStatus, 3>
    kAllLongSessionAnalysisActivationStatuses { LongSessionAnalysisActivationStatus::pending,
        LongSessionAnalysisActivationStatus::activated, LongSessionAnalysisActivationStatus::failed };
QString toString(LongSessionAnalysisActivationStatus status);
std::optional<LongSessionAnalysisActivationStatus> longSessionAnalysisActivationStatusFromString(
    const QString& raw);

// The record of one analysis run over one long session: what is analysed
// (session, transcript revision, windows), with what (provider, model,
// endpoint, prompts, budget), how far it got, how it ended and whether its
// result was published. A plain value: every holder works on its own copy,
// and a change reaches others only through the analysis repository. Dates
// are coded as ISO-8601 text in whole seconds. Any thread.
// What a stored post-meeting or personal analysis run is taken up again by:
// the same session, source revision, model, provider group, kind and prompt
// version. The endpoint and the budget may have changed since.
struct LongSessionAnalysisRunIdentity {
    QUuid sessionID;
    LongSessionAnalysisRunKind kind = LongSessionAnalysisRunKind::postMeeting;
    QString providerGroup;
    QString modelID;
    QString sourceRevisionSHA256;
    QString promptVersion;
};

struct LongSessionAnalysisRun {
    // Every creator writes 2.
    qint64 schemaVersion = 2;
    QUuid id;
    QUuid sessionID;
    LongSessionAnalysisRunKind kind = LongSessionAnalysisRunKind::postMeeting;
    // "cloud", or "local:" and the model identifier.
    QString providerGroup;
    // The provider identifier the last successful call reported.
    std::optional<QString> actualProviderID;
    QString modelID;
    // SHA-256 of "scheme://host:port" of the base URL the calls went to.
    QString endpointSHA256;
    // SHA-256 of the raw transcript the run analyses.
    QString sourceRevisionSHA256;
    QString promptVersion;
    PostMeetingCapabilityProfile capabilityProfile;
    // In processing order; empty for runs that do not work by windows.
    QList<LongSessionAnalysisWindow> windows;
    QStringList completedWindowIDs;
    QStringList failedWindowIDs;
    qint64 mergeRoundsCompleted = 0;
    QDateTime startedAt;
    QDateTime updatedAt;
    std::optional<QDateTime> endedAt;
    LongSessionAnalysisRunStatus status = LongSessionAnalysisRunStatus::running;
    // "artifacts/final.json" once the final artifact is stored.
    std::optional<QString> finalArtifactPath;
    std::optional<QString> error;
    std::optional<QString> providerErrorMessage;
    std::optional<LongSessionAnalysisActivationStatus> activationStatus;
    std::optional<QString> activationError;
    std::optional<QString> activationWarning;
    std::optional<QDateTime> activatedAt;
    // Per window, the candidates the source or number checks dropped.
    std::optional<std::map<QString, qint64>> droppedCandidateCounts;
    // Personal runs only.
    std::optional<QString> personalRecoveryIdentity;
    std::optional<QString> personalRuntimeIdentity;
    std::optional<QString> personalRecordContextSHA;
    std::optional<QUuid> personalExecutionID;
    std::optional<QString> personalOrganizationCheckpointIdentity;
    std::optional<std::map<QString, QString>> personalExtractionHashes;
    std::optional<PersonalSourceFrame> personalSourceFrame;
    std::optional<std::map<QString, QUuid>> personalEvidenceAttempts;

    bool operator==(const LongSessionAnalysisRun&) const = default;

    // The `endpointSHA256` of calls to `baseURL`: the digest of its scheme,
    // "://", host, ":" and port, a missing scheme or host empty and a
    // missing port 0.
    static QString endpointSHA256For(const QUrl& baseURL);

    // A new run of `identity` over `windows`, running from `at`.
    static LongSessionAnalysisRun started(const LongSessionAnalysisRunIdentity& identity,
        QString endpointSHA256, PostMeetingCapabilityProfile profile,
        QList<LongSessionAnalysisWindow> windows, const QDateTime& at);
    bool hasIdentity(const LongSessionAnalysisRunIdentity& identity) const;
    // A stored run taken up again at `at`: running, its last failure and end
    // forgotten, and the planned windows when it stored none.
    void resume(const QList<LongSessionAnalysisWindow>& plannedWindows, const QDateTime& at);

    // Records how many candidates the checks dropped in one window; a count
    // below 1 removes the window's entry.
    void setDroppedCandidateCount(const QString& windowID, qint64 count);
    // The sum of `droppedCandidateCounts` (0 when absent or empty).
    qint64 droppedCandidateTotal() const;
    // The share of the windows' core characters that the windows named in
    // `windowIDs` hold (exact, case-sensitive ids; a window listed twice
    // counts twice; a negative core counts 0). Without any core characters:
    // 0.0 for an empty set, else 1.0.
    double uncoveredCharacterFraction(const QSet<QString>& windowIDs) const;

    // The keys in declaration order; absent optional fields leave their keys
    // out, so a fresh run writes 17 keys.
    JsonValue toJson() const;
    // Strict: a missing, null or mistyped required key, a mistyped optional
    // one or an unknown raw value fails with the key's path; unknown keys are
    // ignored; no field has a default.
    static JsonReadResult<LongSessionAnalysisRun> fromJson(const JsonReader& reader);
};

} // namespace velmora
