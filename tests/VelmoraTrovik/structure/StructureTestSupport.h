/*
 * Lets the chunk ladder be tested without a model: answers come from a script, provenance lines go
 * to memory or fail on demand, and the session is a real one on disk. A test scripts the fixture's
 * pipeline, takes a request from request(), attaches a recorder from recorder() if it wants
 * provenance, and runs the ladder. Afterwards it reads the recorded calls, the provenance lines
 * and the mirrored runs. Requests and recorders refer back to fixture members, so they must be
 * used while the fixture lives.
 */
#pragma once

#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisCompatibilityArchive.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <deque>
#include <mutex>

namespace velmora::test {

// A pipeline that answers from a script, one answer per run, and keeps
// what each run was asked. An exhausted script answers `emptyResponse`.
class ScriptedStructurePipeline final : public StructurePipeline {
public:
    // The deltas are streamed even when `result` is an error, so a script can show partial text
    // followed by a failure.
    struct Answer {
        Result<StructureResult> result;
        // Streamed before the answer, each as the text so far.
        QStringList deltas;
    };

    explicit ScriptedStructurePipeline(Clock& clock)
        : StructurePipeline(clock, [] { return AppLanguage::en; })
    {
    }

    // Only the text and the provider are filled in; the other fields keep the defaults of
    // StructureResult.
    static Answer text(const QString& text, const QString& providerId = QStringLiteral("local-http"))
    {
        StructureResult result;
        result.structuredText = text;
        result.providerId = providerId;
        return { result, {} };
    }
    static Answer failure(const Error& error) { return { std::unexpected(error), {} }; }

    // Replaces the answers still waiting instead of adding to them, while the recorded calls stay.
    // After one run of a two-answer script, scripting one new answer leaves one waiting and one
    // call recorded.
    void script(std::vector<Answer> answers)
    {
        std::lock_guard lock(m_mutex);
        m_answers.assign(answers.begin(), answers.end());
    }
    std::vector<RunArguments> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    QCoro::Task<Result<StructureResult>> run(RunArguments arguments) override
    {
        // This stays the answer when the script has run out, so an unexpected extra run ends in an
        // error and does not block.
        Answer answer = failure(StructureError::of(StructureError::Kind::emptyResponse));
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the script is looked at, so a run counts even when no answer is left
            // for it.
            m_calls.push_back(arguments);
            if (!m_answers.empty()) {
                answer = m_answers.front();
                m_answers.pop_front();
            }
        }
        // The lock is released by now. A callback may therefore call script() or calls(), which
        // would deadlock on this non-recursive mutex if it were still held.
        if (arguments.onDelta) {
            for (const QString& delta : answer.deltas)
                arguments.onDelta(delta);
        }
        co_return answer.result;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<Answer> m_answers;
    std::vector<RunArguments> m_calls;
};

// Provenance lines kept in memory; a status can be made to fail its write.
struct MemoryProvenance {
    mutable std::mutex mutex;
    std::vector<LongSessionGenerationProvenance> records;
    // While unset, every record is accepted.
    std::optional<LongSessionGenerationProvenance::Status> failing;

    // The returned sink keeps a pointer to this object, which must outlive each recorder built on
    // it.
    LongSessionGenerationProvenance::Recorder::Sink sink()
    {
        return [this](const LongSessionGenerationProvenance& record) -> Result<void> {
            std::lock_guard lock(mutex);
            // A refused record is not stored. With `failing` set to completed, a started and then
            // a completed record leave only the started one in statuses().
            if (failing && record.status == *failing)
                return std::unexpected(
                    Error(QStringLiteral("Test.Sink"), 1, LocalizedText { u"x"_qs, u"x"_qs, u"x"_qs }));
            records.push_back(record);
            return {};
        };
    }
    std::vector<QString> statuses() const
    {
        std::lock_guard lock(mutex);
        std::vector<QString> result;
        for (const auto& record : records)
            result.push_back(toString(record.status));
        return result;
    }
    // Counts only started records, so each attempt appears once: started/1, failed/1, started/2,
    // completed/2 gives 1, 2.
    std::vector<int> attempts() const
    {
        std::lock_guard lock(mutex);
        std::vector<int> result;
        for (const auto& record : records) {
            if (record.status == LongSessionGenerationProvenance::Status::started)
                result.push_back(record.attempt);
        }
        return result;
    }
};

// A session on disk with a transcript, settings for a local model, a
// scripted pipeline and the analysis records the attempts mirror into.
class StructureChunkTest : public StoreTest {
protected:
    void SetUp() override
    {
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setStructureTimeoutSeconds(60);
        session = std::make_unique<Store>(createdStore());
        ASSERT_TRUE(session->replaceTextFile(session->rawURL(), u"我们今天讨论项目的进度安排。"_qs));
        // The ID is read back from the stored session, and the archive needs it, so both steps
        // must follow the creation of the store.
        sessionID = loaded(*session).sessionID;
        archive = std::make_shared<LongSessionAnalysisCompatibilityArchive>(session->directory(), sessionID);
    }

    // Without mirroring the archive is null and the records reach only the in-memory sink.
    LongSessionGenerationProvenance::Recorder recorder(bool mirrored)
    {
        return LongSessionGenerationProvenance::Recorder(
            sessionID, session->directory(), mirrored ? archive : nullptr, clock, provenance.sink());
    }

    // Leaves the preferred and resolved provider and the provenance recorder for the test to set.
    LongSessionStructureService::ChunkRequest request(
        const StructureMode& mode = StructureModeCatalog::longSessionCleanTranscript())
    {
        LongSessionStructureService::ChunkRequest r(
            *settings, pipeline, mode, AppLanguage::zhCN, [] { return AppLanguage::en; });
        // Reads the flag at each call, so a test can cancel while the ladder is already running,
        // for example from a delta callback.
        r.isCancelled = [this] { return cancelled; };
        // A raw pointer to the current table: a request built before freshAnalysisRecords() must
        // not be used after it, because that call destroys the table.
        r.analysisRuns = runs.get();
        r.storeEnvironment = &environment;
        return r;
    }

    // The statuses of the session's mirrored runs, in the enum's order (the
    // table keeps no order).
    std::vector<LongSessionAnalysisRunStatus> mirroredStatuses() const
    {
        std::vector<LongSessionAnalysisRunStatus> result;
        // The repository is built anew on each call, so it reads whichever table `runs` holds at
        // that moment.
        for (const auto& run : LongSessionAnalysisRepository(*runs, session->directory()).storedRuns())
            result.push_back(run.status);
        std::sort(result.begin(), result.end());
        return result;
    }

    // Must stay above `settings`, which is made from it and is destroyed before it.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    ScriptedStructurePipeline pipeline { clock };
    MemoryProvenance provenance;
    // A test that runs several cases starts each with fresh records.
    void freshAnalysisRecords()
    {
        runs = std::make_unique<LongSessionAnalysisRunTable>([] { return AppLanguage::en; });
    }
    std::unique_ptr<LongSessionAnalysisRunTable> runs
        = std::make_unique<LongSessionAnalysisRunTable>([] { return AppLanguage::en; });
    std::unique_ptr<Store> session;
    QUuid sessionID;
    std::shared_ptr<LongSessionAnalysisCompatibilityArchive> archive;
    bool cancelled = false;
};

} // namespace velmora::test
