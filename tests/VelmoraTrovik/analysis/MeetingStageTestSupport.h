/*
 * Gives the tests of meeting stages a ready environment: settings for a local model, a stored
 * session and a run saved for it. A test first calls script() to install the answers, then passes
 * context() to a stage, and afterwards reads calls() for what was asked and stored() for what was
 * saved. The run is changed in place by the stages, while stored() reads the repository's copy, so
 * a test can tell the two apart.
 */
#pragma once

// A stored run, its repository and settings for the meeting stages that
// make model calls, over a scripted pipeline (or a model server), with the
// units of MeetingTopicTestSupport.h.

#include "VelmoraTrovik/analysis/AnalysisTestSupport.h"
#include "VelmoraTrovik/analysis/MeetingTopicTestSupport.h"
#include "VelmoraTrovik/analysis/ScriptedStructurePipeline.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmora::test {

class MeetingStageTest : public StoreTest {
protected:
    MeetingStageTest()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPBaseURL(QStringLiteral("http://127.0.0.1:9"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setStructureLocalEndpointKindStorage(QStringLiteral("ollama"));
        run = freshRun(QUuid::createUuid());
        run.sessionID = loaded(store).sessionID;
        // Googletest's fatal assertions can't be used in a constructor, so a failed save is
        // reported without stopping the test.
        EXPECT_TRUE(repository.createRun(run));
    }

    // A pipeline answering every call with `answer(modeID, input)`.
    void script(ScriptedStructurePipeline::Script answer)
    {
        scripted = std::make_shared<ScriptedStructurePipeline>(std::move(answer));
        pipeline = scripted;
    }

    LongSessionAnalysisStageContext context() const
    {
        return { repository, *settings, hint, pipeline, store.directory(), cancel };
    }

    std::vector<ScriptedCall> calls() const
    {
        // Empty before script() has been called, so a test that installs a pipeline of its own
        // sees no calls here.
        return scripted ? scripted->calls() : std::vector<ScriptedCall> {};
    }

    LongSessionAnalysisRun stored() const
    {
        // A run that can't be loaded comes back as a default one, so compare a field that differs
        // from its default.
        return repository.loadRun(run.id).value_or(LongSessionAnalysisRun {});
    }

    // The order of these members matters: settings are made from settingsStore, and the repository
    // needs both table and store to exist already.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    Store store = createdStore();
    LongSessionAnalysisRunTable table { [] { return AppLanguage::en; } };
    LongSessionAnalysisRepository repository { table, store.directory() };
    std::optional<QString> hint = QStringLiteral("zh");
    std::shared_ptr<ScriptedStructurePipeline> scripted;
    std::shared_ptr<StructurePipeline> pipeline;
    CancellationToken cancel;
    LongSessionAnalysisRun run;
    // Budget 2,800 (limit 2,200), 2,560 output tokens.
    PostMeetingCapabilityProfile profile = localPersonalProfile();
};

inline Result<QString> answered(const char* json)
{
    return QString::fromUtf8(json);
}

// Wraps the error twice, since a result holds the general Error type and not a StructureError.
inline Result<QString> failedWith(StructureError error)
{
    return std::unexpected(Error(std::move(error)));
}

} // namespace velmora::test
