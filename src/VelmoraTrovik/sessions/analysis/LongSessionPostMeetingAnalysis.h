#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingArtifact.h"
#include "VelmoraTrovik/sessions/store/MeetingProgressStage.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class AppSettings;
class JsonValue;
class StructurePipeline;
struct LongSessionPostMeetingCallResult;
struct LongSessionPostMeetingExtractionProgress;
struct PersonalEvidenceCache;
struct PersonalExtractionDraft;
struct PersonalOrganizationCheckpoint;
struct PersonalOrganizationResponse;
struct PersonalSourceFrame;
struct PersonalSummaryAssemblyFailure;
struct PersonalSummaryCache;
struct PersonalSummarySplit;
struct PersonalTopicPriorityResponse;
template <class T> struct LongSessionAnalysisArtifactCodec;

// How a run ended when it did not fail: completed with its final
// artifact and items, or partial with the windows that failed.
struct LongSessionPostMeetingOutcome {
    enum class Kind { completed, partial };
    Kind kind = Kind::completed;
    QUuid runID;
    // Completed runs only.
    LongSessionMeetingArtifact artifact;
    QList<LongSessionInsightItem> items;
    // Partial runs only.
    QStringList failedWindowIDs;

    static LongSessionPostMeetingOutcome completed(
        QUuid runID, LongSessionMeetingArtifact artifact, QList<LongSessionInsightItem> items)
    {
        return { Kind::completed, runID, std::move(artifact), std::move(items), {} };
    }
    static LongSessionPostMeetingOutcome partial(QUuid runID, QStringList failedWindowIDs)
    {
        return { Kind::partial, runID, {}, {}, std::move(failedWindowIDs) };
    }
    bool operator==(const LongSessionPostMeetingOutcome&) const = default;
};

// The post-meeting analysis of one finished long session: it runs or
// resumes the analysis of a transcript for a purpose, publishes a completed
// run into its session, and regenerates the overview of published insights.
// Each stage of a personal run keeps what it needs to resume as a named
// artifact of the run in the analysis repository; these are the records it
// keeps, and the two model answers it reads, under the analysis's own names.
// The records are defined at namespace level so that the run record can hold
// a source frame without depending on the analysis itself.
//
// Thread rule: run and the overview retries are started and resumed on the
// main thread and call their progress handlers there; the activation and the
// recovery of a pending run block on file I/O and may be called from any
// thread.
class LongSessionPostMeetingAnalysis {
public:
    using PersonalSourceFrame = velmora::PersonalSourceFrame;
    using PersonalEvidenceCache = velmora::PersonalEvidenceCache;
    using PersonalExtractionDraft = velmora::PersonalExtractionDraft;
    using PersonalOrganizationCheckpoint = velmora::PersonalOrganizationCheckpoint;
    using PersonalOrganizationResponse = velmora::PersonalOrganizationResponse;
    using PersonalTopicPriorityResponse = velmora::PersonalTopicPriorityResponse;
    using PersonalSummaryAssemblyFailure = velmora::PersonalSummaryAssemblyFailure;
    using PersonalSummarySplit = velmora::PersonalSummarySplit;
    using PersonalSummaryCache = velmora::PersonalSummaryCache;
    using MeetingProgressStage = velmora::MeetingProgressStage;

    // One progress report of a running analysis.
    using ExtractionProgress = LongSessionPostMeetingExtractionProgress;

    // How a run ended when it did not fail.
    using Outcome = LongSessionPostMeetingOutcome;

    // A completed run published into its session: the insight state now in
    // the manifest and the title the run gave the session.
    struct Activation {
        QUuid runID;
        LongSessionInsightState state;
        std::optional<QString> displayTitle;

        bool operator==(const Activation&) const = default;
    };

    // What one analysis run is asked to do.
    struct RunRequest {
        QString sessionDirectory;
        QString rawText;
        // A run the analysis may resume instead of starting over.
        std::optional<QUuid> preferredResumeRunID;
        // "zh", "en" or "mixed"; none when unknown.
        std::optional<QString> transcriptLanguageHint;
        LongSessionPromptPurpose purpose = LongSessionPromptPurpose::meeting;
        bool userInitiatedContinuation = false;
        // The model calls go through it.
        std::shared_ptr<StructurePipeline> pipeline;
    };

    // What an overview retry works on.
    struct OverviewRetryRequest {
        QString sessionDirectory;
        QString rawText;
        std::optional<QString> transcriptLanguageHint;
        std::shared_ptr<StructurePipeline> pipeline;
    };

    // One model call of a run.
    using CallResult = LongSessionPostMeetingCallResult;

    // Where a call puts the raw text of an answer cut off at its output
    // limit, for the caller to salvage once the call has ended. The caller
    // and the call share it; the call only writes it, from any thread.
    class TruncatedOutputBox {
    public:
        std::optional<QString> text() const
        {
            std::lock_guard guard(m_lock);
            return m_text;
        }
        void setText(std::optional<QString> text)
        {
            std::lock_guard guard(m_lock);
            m_text = std::move(text);
        }

    private:
        mutable std::mutex m_lock;
        std::optional<QString> m_text;
    };

    // The title and summary of a {"title","summary"} answer, trimmed; none
    // when missing, blank, not text, or (the summary) over its limit.
    struct ParsedPresentation {
        std::optional<QString> title;
        std::optional<QString> summary;

        bool operator==(const ParsedPresentation&) const = default;
    };

    // How a generated title fares: fits the language-aware length limit,
    // usable but too long, or nothing usable left after cleaning.
    struct GeneratedTitleValidation {
        enum class Kind { accepted, overLanguageLimit, invalid };
        Kind kind = Kind::invalid;
        // The cleaned title; empty for invalid.
        QString title;

        static GeneratedTitleValidation accepted(QString title)
        {
            return { Kind::accepted, std::move(title) };
        }
        static GeneratedTitleValidation overLanguageLimit(QString title)
        {
            return { Kind::overLanguageLimit, std::move(title) };
        }
        static GeneratedTitleValidation invalid() { return { Kind::invalid, {} }; }
        bool operator==(const GeneratedTitleValidation&) const = default;
    };

    using ProgressHandler = std::function<void(const ExtractionProgress& progress)>;
    using OverviewProgressHandler = std::function<void(const LongSessionOverviewState& state)>;

    virtual ~LongSessionPostMeetingAnalysis() = default;

    // Runs or resumes the analysis of one session; `onExtractionProgress` is
    // called on the main thread. Fails when the analysis cannot run, and
    // with a cancellation when `cancel` is set.
    virtual QCoro::Task<Result<Outcome>> run(RunRequest request, const AppSettings& settings,
        ProgressHandler onExtractionProgress, CancellationToken cancel)
        = 0;
    // Publishes the completed run `runID` of the session: its final
    // insights, summary, overview and title go into the manifest and the run
    // is marked activated. On any failure the session is unchanged.
    virtual Result<Activation> activateCompletedRun(const QString& sessionDirectory, const QUuid& runID) = 0;
    // Activates the run the manifest names as pending when it completed but
    // was never activated; none when there is no such run.
    virtual Result<std::optional<Activation>> recoverPendingCompletedRun(const QString& sessionDirectory) = 0;
    // The extraction progress of the run the manifest names as pending,
    // rebuilt from its saved artifacts, when that run still belongs to
    // `rawText`; none when there is no such run. Any thread.
    virtual Result<std::optional<ExtractionProgress>> recoverPendingExtractionProgress(
        const QString& sessionDirectory, const QString& rawText)
        = 0;
    // Regenerate the summary and overview of the session's final insights,
    // store them and give the new insight state. The meeting variant reports
    // the overview's progress through `onProgress` on the main thread.
    virtual QCoro::Task<Result<LongSessionInsightState>> retryPersonalOverview(
        OverviewRetryRequest request, const AppSettings& settings, CancellationToken cancel)
        = 0;
    virtual QCoro::Task<Result<LongSessionInsightState>> retryMeetingOverview(OverviewRetryRequest request,
        const AppSettings& settings, OverviewProgressHandler onProgress, CancellationToken cancel)
        = 0;

    // The user text of a failed model call: for a provider's own failure
    // (missing model, HTTP status, unavailable provider, transport, missing
    // endpoint, refused key) its message in `lang` with secrets masked,
    // `apiKey` too when given; none for every other error.
    static std::optional<QString> providerFailureMessage(
        const Error& error, AppLanguage lang, const std::optional<QString>& apiKey = std::nullopt);
    // Why an overview retry refused to start, in `lang`: the record holds no
    // final notes (or not of the purpose asked), or its transcript or notes
    // changed; none for any other error.
    static std::optional<QString> overviewRetryRefusalMessage(const Error& error, AppLanguage lang);
    // The failure of every call while no analysis is installed.
    static Error unavailableError();

    // A task cancellation or the model layer's own cancellation; a
    // superseded call is not one.
    static bool isCancellationError(const Error& error);
    // The text a run stores for an error in `lang`: "cancelled" for a task
    // cancellation; a provider's message with credentials masked (`apiKey`
    // too when given), else the error's own text; "Unknown error" when
    // nothing is left.
    static QString safeAnalysisErrorMessage(
        const Error& error, AppLanguage lang, const std::optional<QString>& apiKey = std::nullopt);
    // Letters, numbers (in the Unicode sense) and "-" kept, every other
    // character "_".
    static QString safeFileComponent(const QString& identifier);
    // Lowercase hex SHA-256 of the value's compact JSON with sorted keys.
    template <class T> static QString stablePersonalDigest(const T& value)
    {
        return stableJsonDigest(LongSessionAnalysisArtifactCodec<T>::encode(value));
    }
    static QString stablePersonalDigest(const QStringList& values);

private:
    static QString stableJsonDigest(const JsonValue& value);
};

} // namespace velmora
