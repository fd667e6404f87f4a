#pragma once

// A personal analysis run over scripted stages: a real session store in a
// private home, real settings and the process's run table, with every model
// step answered by the script below.

#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"

#include <QCoreApplication>
#include <QThread>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora::test {

using Analysis = LongSessionPostMeetingAnalysis;
using Stages = LongSessionPostMeetingAnalysisStages;
using Candidates = Stages::Candidates;
using RunStatus = LongSessionAnalysisRunStatus;
using AnalysisWindow = LongSessionAnalysisWindow;

template <class T> QCoro::Task<T> readyTask(T value)
{
    co_return value;
}

// Continues on `worker`'s thread before giving `value`, as a stage whose
// model call ends on a network thread does.
template <class T> QCoro::Task<T> onWorker(QObject* worker, T value)
{
    co_await hopTo(worker);
    co_return value;
}

inline Error httpError(int status)
{
    return Error(StructureError { StructureError::Kind::http, {}, status });
}

inline Error structureFailure(StructureError::Kind kind)
{
    return Error(StructureError { kind, {}, 0 });
}

inline Error providerFailure(const QString& text)
{
    return Error(StructureError { StructureError::Kind::providerUnavailable, text, 0 });
}

// What one progress report showed.
struct ProgressLine {
    qint64 completed = 0;
    qint64 total = 0;
    qint64 failed = 0;
    std::optional<QString> error;
    qsizetype items = 0;

    bool operator==(const ProgressLine&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ProgressLine& line)
    {
        return out << "{" << line.completed << "/" << line.total << " failed " << line.failed << " items "
                   << line.items << " error " << line.error.value_or(QStringLiteral("-")).toStdString()
                   << "}";
    }
};

// The stages as a script. Windows hold `unitsPerWindow` units each; a window
// answers with one candidate per core unit ("<unit> <title>" lines on the
// direct route). `windowAnswers` replaces the answer of one window id, once
// per listed entry, then the default answer follows.
struct ScriptedStages {
    qsizetype unitsPerWindow = 1;
    std::optional<QList<AnalysisWindow>> plannedWindows;
    QString runtimeIdentity = QStringLiteral("personal-runtime-v1|A");
    std::optional<Error> validationFailure;
    std::optional<Error> sourceFrameFailure;
    // Per window id, the answers of its extraction in turn.
    std::map<QString, QList<Result<QString>>> windowAnswers;
    std::map<QString, int> extractionCalls;
    QStringList extractedWindowIDs;
    // A later stage that fails, and how.
    std::map<QString, Error> stageFailures;
    std::optional<Candidates> reviewedOverride;
    Result<std::optional<QString>> summary = std::optional<QString>(QStringLiteral("这一段的总结。"));
    Result<QString> titleAnswer = QStringLiteral("短标题");
    Result<std::optional<QString>> shortened = std::optional<QString>(QStringLiteral("缩短后"));
    QStringList titleCalls;
    int shorteningCalls = 0;
    QStringList stageCalls;
    // Candidate ids the materialisation refuses.
    QSet<QString> unpublishable;
    // Candidate ids whose evidence is no longer found.
    QSet<QString> unevidenced;
    // Called before each extraction, with the window's id.
    std::function<void(const QString&)> beforeExtraction;
    // A thread each extraction continues on before it returns.
    QObject* extractionWorker = nullptr;
    // The thread each direct extraction answer was read on.
    QList<QThread*> parseThreads;
    QList<Analysis::RunRequest> meetingRuns;

    static LongSessionMeetingCandidate candidateFor(
        const QString& id, const LongSessionSourceUnit& unit, const QString& title = {})
    {
        LongSessionMeetingCandidate candidate;
        candidate.id = id;
        candidate.type = LongSessionInsightKind::discussion;
        candidate.title = title.isEmpty() ? QStringLiteral("观点 ") + unit.id : title;
        candidate.details = { { unit.text, { unit.id } } };
        candidate.sourceIDs = { unit.id };
        candidate.firstSourceStartChar = unit.startChar;
        return candidate;
    }

    Candidates windowCandidates(const AnalysisWindow& window, const Stages::UnitsByID& units) const
    {
        Candidates candidates;
        for (const QString& id : window.coreSourceIDs) {
            if (units.contains(id))
                candidates.append(candidateFor(
                    window.id + cformat("-C%04lld", static_cast<long long>(candidates.size() + 1)),
                    units.value(id)));
        }
        return candidates;
    }

    // The scripted answer text of a window's extraction, or its failure.
    Result<QString> nextAnswer(const AnalysisWindow& window)
    {
        ++extractionCalls[window.id];
        extractedWindowIDs.append(window.id);
        if (beforeExtraction)
            beforeExtraction(window.id);
        auto scripted = windowAnswers.find(window.id);
        if (scripted != windowAnswers.end() && !scripted->second.isEmpty())
            return scripted->second.takeFirst();
        QStringList lines;
        for (const QString& id : window.coreSourceIDs)
            lines.append(id + QStringLiteral(" 观点 ") + id);
        return lines.join(u'\n');
    }

    // Reads the direct answers: "noValidContent", "drop", or "<unit> <title>".
    Stages::ParsedExtraction parse(const QString& output, const QString& windowID,
        const QSet<QString>& allowed, const Stages::UnitsByID& units) const
    {
        Stages::ParsedExtraction parsed;
        for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
            if (line == QStringLiteral("noValidContent")) {
                parsed.noValidContent = true;
                continue;
            }
            const QString unitID = line.section(u' ', 0, 0);
            if (line == QStringLiteral("drop") || !allowed.contains(unitID) || !units.contains(unitID)) {
                ++parsed.droppedCount;
                continue;
            }
            parsed.candidates.append(candidateFor(
                windowID + cformat("-C%04lld", static_cast<long long>(parsed.candidates.size() + 1)),
                units.value(unitID), line.section(u' ', 1)));
        }
        return parsed;
    }

    Result<Candidates> laterStage(const QString& stage, const Candidates& candidates)
    {
        stageCalls.append(stage);
        if (const auto failure = stageFailures.find(stage); failure != stageFailures.end())
            return std::unexpected(failure->second);
        if (stage == QStringLiteral("priorities") && reviewedOverride)
            return *reviewedOverride;
        return candidates;
    }

    template <class T> QCoro::Task<T> answer(T value)
    {
        if (extractionWorker)
            return onWorker(extractionWorker, std::move(value));
        return readyTask(std::move(value));
    }

    Stages stages()
    {
        Stages s;
        s.runMeetingTopicPipeline = [this](Analysis::RunRequest request, const AppSettings&,
                                        Analysis::ProgressHandler, CancellationToken) {
            meetingRuns.append(request);
            return readyTask(
                Result<Analysis::Outcome>(Analysis::Outcome::partial(QUuid(), { QStringLiteral("M1") })));
        };
        s.windows = [this](const QList<LongSessionSourceUnit>& units, const QString&,
                        const PostMeetingCapabilityProfile&) -> Result<QList<AnalysisWindow>> {
            if (plannedWindows)
                return *plannedWindows;
            QList<AnalysisWindow> windows;
            for (qsizetype i = 0; i < units.size(); i += unitsPerWindow) {
                AnalysisWindow window;
                window.id = cformat("W%04lld", static_cast<long long>(windows.size() + 1));
                const QList<LongSessionSourceUnit> own = units.mid(i, unitsPerWindow);
                for (const LongSessionSourceUnit& unit : own)
                    window.coreSourceIDs.append(unit.id);
                window.coreStartChar = own.front().startChar;
                window.coreEndChar = own.back().endChar;
                windows.append(window);
            }
            return windows;
        };
        s.personalRecordContext = [](const std::optional<QString>& title) {
            return title ? QStringLiteral("[RECORD_CONTEXT]\n") + *title : QString();
        };
        s.personalRuntimeIdentity = [this](const AppSettings&, const std::optional<QString>&,
                                        const QString&) { return runtimeIdentity; };
        s.validatePersonalRecordContext
            = [this](const LongSessionAnalysisRun&, const QString&) -> Result<void> {
            if (validationFailure)
                return std::unexpected(*validationFailure);
            return {};
        };
        s.personalSourceFrameContext = [](const LongSessionAnalysisRun& run) {
            return run.personalSourceFrame ? QStringLiteral("[PERSONAL_SOURCE_FRAME]\nowner") : QString();
        };
        s.resolvePersonalSourceFrame = [this](const AnalysisWindow& first, const Stages::UnitsByID&,
                                           const QString&, const PostMeetingCapabilityProfile&,
                                           LongSessionAnalysisRun& run, const Stages::Context& context) {
            stageCalls.append(QStringLiteral("frame"));
            if (sourceFrameFailure)
                return readyTask(Result<void>(std::unexpected(*sourceFrameFailure)));
            run.personalSourceFrame
                = PersonalSourceFrame { PersonalSourceFrame::Kind::owner, { first.coreSourceIDs.front() } };
            if (auto stored = context.repository.updateRun(run); !stored)
                return readyTask(Result<void>(std::unexpected(Error(stored.error()))));
            return readyTask(Result<void>());
        };
        s.performCall = [this](Stages::CallRequest call, LongSessionAnalysisRun& run,
                            const Stages::Context& context) -> QCoro::Task<Result<Analysis::CallResult>> {
            if (context.cancel.isCancelled())
                return readyTask(Result<Analysis::CallResult>(std::unexpected(Error::cancelled())));
            if (call.stage == LongSessionAnalysisAttemptStage::extract) {
                AnalysisWindow window;
                window.id = call.unitID;
                window.coreSourceIDs = call.input.split(u'\n', Qt::SkipEmptyParts);
                window.coreSourceIDs.removeFirst();
                const Result<QString> text = nextAnswer(window);
                if (!text)
                    return answer(Result<Analysis::CallResult>(std::unexpected(text.error())));
                run.actualProviderID = QStringLiteral("ollama");
                return answer(Result<Analysis::CallResult>(Analysis::CallResult { *text, {}, {} }));
            }
            titleCalls.append(call.unitID + u'|' + call.promptVersion);
            if (!titleAnswer)
                return readyTask(Result<Analysis::CallResult>(std::unexpected(titleAnswer.error())));
            return readyTask(Result<Analysis::CallResult>(Analysis::CallResult { *titleAnswer, {}, {} }));
        };
        s.extractAndReviewPersonalWindow
            = [this](const AnalysisWindow& window, const Stages::UnitsByID& units, const QString&,
                  const QString&, const PostMeetingCapabilityProfile&, LongSessionAnalysisRun&,
                  const Stages::Context& context) -> QCoro::Task<Result<Candidates>> {
            if (context.cancel.isCancelled())
                return readyTask(Result<Candidates>(std::unexpected(Error::cancelled())));
            const Result<QString> text = nextAnswer(window);
            if (!text)
                return answer(Result<Candidates>(std::unexpected(text.error())));
            if (*text == QStringLiteral("noValidContent"))
                return answer(Result<Candidates>(Candidates {}));
            const QSet<QString> allowed(window.coreSourceIDs.begin(), window.coreSourceIDs.end());
            return answer(Result<Candidates>(parse(*text, window.id, allowed, units).candidates));
        };
        // The core unit ids, one a line: the script reads them back.
        s.extractionInput = [](const AnalysisWindow& window, const Stages::UnitsByID&, bool) {
            return QStringLiteral("[CORE_SOURCE_UNITS]\n") + window.coreSourceIDs.join(u'\n');
        };
        s.makeExtractionMode = [](qint64, LongSessionPromptPurpose, bool, bool, const std::optional<QString>&,
                                   const std::optional<PersonalSourceFrame>&) {
            StructureMode mode;
            mode.id = QStringLiteral("post_personal_extract");
            return mode;
        };
        s.parseExtraction
            = [this](const QString& output, const QString& windowID, const QSet<QString>& allowed,
                  const Stages::UnitsByID& units, LongSessionPromptPurpose) {
                  parseThreads.append(QThread::currentThread());
                  return parse(output, windowID, allowed, units);
              };
        s.deduplicateExactCandidates = [](const Candidates& candidates) {
            Candidates kept;
            for (const LongSessionMeetingCandidate& candidate : candidates) {
                if (!kept.contains(candidate))
                    kept.append(candidate);
            }
            return kept;
        };
        s.consolidatePersonalCandidates
            = [this](const Candidates& candidates, const Stages::UnitsByID&, const QString&, const QString&,
                  const PostMeetingCapabilityProfile&, LongSessionAnalysisRun&, const Stages::Context&) {
                  return readyTask(laterStage(QStringLiteral("consolidation"), candidates));
              };
        s.organizePersonalCandidates
            = [this](const Candidates& candidates, const QString&, const PostMeetingCapabilityProfile&,
                  LongSessionAnalysisRun&, const Stages::Context&) {
                  return readyTask(laterStage(QStringLiteral("organization"), candidates));
              };
        s.reviewPersonalTopicPriorities
            = [this](const Candidates& candidates, const QString&, const PostMeetingCapabilityProfile&,
                  LongSessionAnalysisRun&, const Stages::Context&) {
                  return readyTask(laterStage(QStringLiteral("priorities"), candidates));
              };
        s.generatePersonalSummary = [this](const Candidates&, const PostMeetingCapabilityProfile&,
                                        LongSessionAnalysisRun&, const Stages::Context& context) {
            stageCalls.append(QStringLiteral("summary"));
            if (context.cancel.isCancelled())
                return readyTask(Result<std::optional<QString>>(std::unexpected(Error::cancelled())));
            return readyTask(summary);
        };
        s.safePresentationField
            = [](const std::optional<QString>& text, const QString&) -> std::optional<QString> {
            if (!text || *text == QStringLiteral("WRONG-LANGUAGE"))
                return std::nullopt;
            return text;
        };
        s.finalTitleInput = [](const Candidates& candidates, const std::optional<QString>& summary, qint64,
                                LongSessionPromptPurpose) {
            QStringList lines { QStringLiteral("[FINAL_PERSONAL_INSIGHT_TITLES]") };
            for (const LongSessionMeetingCandidate& candidate : candidates)
                lines.append(candidate.title);
            if (summary)
                lines.append(QStringLiteral("[PERSONAL_SUMMARY]\n") + *summary);
            return lines.join(u'\n');
        };
        s.makePersonalTitleMode = [](qint64, const std::optional<QString>&, bool cloud) {
            StructureMode mode;
            mode.id = cloud ? QStringLiteral("post_personal_title_json_v7_sharp")
                            : QStringLiteral("post_personal_title_json_v5_sharp");
            return mode;
        };
        s.parsePresentation = [](const QString& output, qint64) {
            Stages::Presentation presentation;
            if (!output.isEmpty())
                presentation.title = output;
            return presentation;
        };
        // Titles up to eight characters fit; "generic" is no title.
        s.validateGeneratedTitle = [](const std::optional<QString>& title, LongSessionPromptPurpose) {
            if (!title || title->trimmed().isEmpty() || *title == QStringLiteral("generic"))
                return Analysis::GeneratedTitleValidation::invalid();
            if (title->size() > 8)
                return Analysis::GeneratedTitleValidation::overLanguageLimit(*title);
            return Analysis::GeneratedTitleValidation::accepted(*title);
        };
        s.acceptedTitleAfterOptionalShortening
            = [this](Analysis::GeneratedTitleValidation validation, LongSessionPromptPurpose, QString unitID,
                  LongSessionAnalysisRun&, const Stages::Context&) {
                  using Kind = Analysis::GeneratedTitleValidation::Kind;
                  if (validation.kind == Kind::accepted)
                      return readyTask(Result<std::optional<QString>>(validation.title));
                  if (validation.kind == Kind::invalid)
                      return readyTask(Result<std::optional<QString>>(std::nullopt));
                  ++shorteningCalls;
                  titleCalls.append(unitID);
                  return readyTask(shortened);
              };
        s.removingInternalCandidateReferences
            = [](const QString& text, const QStringList& ids, const QString& source) {
                  QString cleaned = text;
                  for (const QString& id : ids) {
                      if (!source.contains(id))
                          cleaned.remove(u'[' + id + u']');
                  }
                  return cleaned;
              };
        s.materializeInsightItems = [this](const Candidates& candidates, const Stages::UnitsByID& units) {
            QList<LongSessionInsightItem> items;
            for (qsizetype i = 0; i < candidates.size(); ++i) {
                const LongSessionMeetingCandidate& candidate = candidates.at(i);
                if (unpublishable.contains(candidate.id) || candidate.sourceIDs.isEmpty()
                    || !units.contains(candidate.sourceIDs.front()))
                    continue;
                const LongSessionSourceUnit unit = units.value(candidate.sourceIDs.front());
                LongSessionInsightItem item;
                item.seq = i + 1;
                item.point = candidate.title;
                item.startChar = unit.startChar;
                item.endChar = unit.endChar;
                item.sourceQuote
                    = unevidenced.contains(candidate.id) ? QStringLiteral("不在原文") : unit.text;
                item.evidencePolicy = LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1;
                item.sourceAnchors
                    = QList<LongSessionInsightSourceAnchor> { { unit.startChar, unit.endChar, unit.text } };
                item.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 0), Qt::UTC);
                items.append(item);
            }
            return items;
        };
        s.evidenceBackedInsightGroup = [](const QList<LongSessionInsightItem>& items, const QString& raw) {
            QList<LongSessionInsightItem> kept;
            for (const LongSessionInsightItem& item : items) {
                if (item.sourceQuote && raw.contains(*item.sourceQuote))
                    kept.append(item);
            }
            return kept;
        };
        s.activateCompletedRun = [](const QString&, const QUuid&) -> Result<Analysis::Activation> {
            return std::unexpected(Analysis::unavailableError());
        };
        s.recoverPendingCompletedRun = [](const QString&) -> Result<std::optional<Analysis::Activation>> {
            return std::unexpected(Analysis::unavailableError());
        };
        s.recoverPendingExtractionProgress
            = [](const QString&, const QString&) -> Result<std::optional<Analysis::ExtractionProgress>> {
            return std::unexpected(Analysis::unavailableError());
        };
        s.retryPersonalOverview = [](Analysis::OverviewRetryRequest, const AppSettings&, CancellationToken) {
            return readyTask(Result<LongSessionInsightState>(std::unexpected(Analysis::unavailableError())));
        };
        s.retryMeetingOverview = [](Analysis::OverviewRetryRequest, const AppSettings&,
                                     Analysis::OverviewProgressHandler, CancellationToken) {
            return readyTask(Result<LongSessionInsightState>(std::unexpected(Analysis::unavailableError())));
        };
        return s;
    }
};

// Eight sentences of ten characters each ("第一句说的都是要点。" and so
// on): units S000001 to S000008 at 0, 10, 20, ...
inline QString eightSentences()
{
    static const QStringList numbers { QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
        QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("七"),
        QStringLiteral("八") };
    QString text;
    for (const QString& number : numbers)
        text += QStringLiteral("第") + number + QStringLiteral("句说的都是要点。");
    return text;
}

class AnalysisRunTest : public StoreTest {
protected:
    AnalysisRunTest()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setStructureLocalHTTPBaseURL(QStringLiteral("http://127.0.0.1:11434"));
        settings->setStructureCloudModel(QStringLiteral("deepseek-chat"));
        settings->setStructureCloudBaseURL(QStringLiteral("https://api.example.com/v1"));
        useCloud(false);
    }

    void useCloud(bool cloud)
    {
        settings->setStructureProviderStorage(cloud ? QStringLiteral("cloud") : QStringLiteral("localHTTP"));
    }

    // A finished session holding `text`, optionally a manual note or titled.
    QString session(const QString& text, bool manualNote = false, std::optional<QString> title = std::nullopt)
    {
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        EXPECT_TRUE(store.updateManifest([&](Manifest& manifest) -> Result<Store::ManifestChange> {
            if (manualNote)
                manifest.isManualNote = true;
            if (title)
                manifest.displayTitle = title;
            return Store::ManifestChange::write;
        }));
        return store.directory();
    }

    std::unique_ptr<LongSessionPostMeetingAnalysisRun> analysis()
    {
        return std::make_unique<LongSessionPostMeetingAnalysisRun>(
            LongSessionPostMeetingAnalysisRun::Dependencies { runs, environment, clock, script.stages() });
    }

    Analysis::RunRequest request(const QString& directory, const QString& text,
        std::optional<QUuid> resume = std::nullopt,
        LongSessionPromptPurpose purpose = LongSessionPromptPurpose::personal, bool continuation = false)
    {
        Analysis::RunRequest request;
        request.sessionDirectory = directory;
        request.rawText = text;
        request.preferredResumeRunID = resume;
        request.purpose = purpose;
        request.userInitiatedContinuation = continuation;
        return request;
    }

    Result<Analysis::Outcome> runAnalysis(Analysis::RunRequest request, CancellationToken cancel = {})
    {
        auto analysis = this->analysis();
        Analysis::ProgressHandler handler = [this](const Analysis::ExtractionProgress& progress) {
            if (QThread::currentThread() != qApp->thread())
                ++progressOffMainThread;
            lastProgressRunID = progress.runID;
            progress_.append({ progress.completedWindowCount, progress.totalWindowCount,
                progress.failedWindowCount, progress.error, progress.items.size() });
            if (afterProgress)
                afterProgress();
        };
        return QCoro::waitFor(analysis->run(std::move(request), *settings, std::move(handler), cancel));
    }

    // The run and session of the last run here.
    LongSessionAnalysisRepository repository(const QString& directory) { return { runs, directory }; }
    LongSessionAnalysisRun storedRun(const QString& directory, const QUuid& id)
    {
        auto run = repository(directory).loadRun(id);
        EXPECT_TRUE(run.has_value());
        return run.value_or(LongSessionAnalysisRun {});
    }
    // The only run of `directory`.
    LongSessionAnalysisRun onlyRun(const QString& directory)
    {
        const std::optional<QUuid> pending = loaded(storeAt(directory)).pendingAnalysisRunID;
        EXPECT_TRUE(pending.has_value());
        return storedRun(directory, pending.value_or(QUuid()));
    }

    static QStringList windowIDs(const LongSessionAnalysisRun& run)
    {
        QStringList ids;
        for (const AnalysisWindow& window : run.windows)
            ids.append(window.id);
        return ids;
    }

    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    LongSessionAnalysisRunTable runs { [] { return AppLanguage::en; } };
    ScriptedStages script;
    QList<ProgressLine> progress_;
    // Runs after each report is taken.
    std::function<void()> afterProgress;
    int progressOffMainThread = 0;
    QUuid lastProgressRunID;
};

} // namespace velmora::test
