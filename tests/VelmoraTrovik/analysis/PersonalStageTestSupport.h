/*
 * Builds source units, windows and cards from short texts and supplies the fixture in which
 * personal stages run to completion. The constructor sets up a cloud provider and connects the
 * stage hooks to the analysis functions. A test takes a run from storedRun, drives a stage through
 * wait with the objects from context(), then checks the run it passed, the copy read back by kept
 * and the calls recorded by the pipeline. Between two attempts, nextExecution changes the
 * execution id, which separates a repeat within one execution from a later one.
 */
#pragma once

// The personal extraction stages over a scripted structure pipeline: the
// real model call of the analysis (its checks, attempts and run updates),
// a real session store, the process's run table and the real insight items,
// with every model answer chosen by the script from the call's mode id and
// input.

#include "VelmoraTrovik/analysis/AnalysisTestSupport.h"
#include "VelmoraTrovik/analysis/ScriptedStructurePipeline.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingInsightItems.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::test {

namespace PMA = PostMeetingAnalysis;

// Pads with zeros to six digits, so sourceID(1) is "S000001". Tests spell these ids out in
// scripted answers and expected inputs, so the width has to stay.
inline QString sourceID(int n)
{
    return QStringLiteral("S%1").arg(n, 6, 10, QLatin1Char('0'));
}

// Units S000001... of the given texts, one after the other with one
// character between them, and the raw text they were cut from.
struct SourceFixture {
    QList<LongSessionSourceUnit> units;
    LongSessionSourceSegmenter::UnitsByID byID;
    QString raw;

    // Offsets count QString positions and the end is exclusive. Texts of 10 and 5 characters
    // become 0 to 10 and 11 to 16, with the newline at 10 belonging to neither unit.
    explicit SourceFixture(const QStringList& texts)
    {
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i > 0)
                raw += u'\n';
            LongSessionSourceUnit unit;
            unit.id = sourceID(int(i + 1));
            unit.sourceRevisionSHA256 = QString(64, u'a');
            // Taken after the separator and before the text is appended. In any other order the
            // range would no longer cut the unit's own text out of raw.
            unit.startChar = raw.size();
            raw += texts.at(i);
            unit.endChar = raw.size();
            unit.text = texts.at(i);
            units.append(unit);
            byID.insert(unit.id, unit);
        }
    }

    // Units `first` to `last` (1-based) as the core of window `id`.
    LongSessionAnalysisWindow window(const QString& id, int first, int last) const
    {
        LongSessionAnalysisWindow window;
        window.id = id;
        for (int n = first; n <= last; ++n)
            window.coreSourceIDs.append(sourceID(n));
        // Both ends must be units of this fixture. For an unknown id, value() returns a default
        // unit, so a wrong range gives wrong offsets and no failure here.
        window.coreStartChar = byID.value(sourceID(first)).startChar;
        window.coreEndChar = byID.value(sourceID(last)).endChar;
        return window;
    }
};

// `count` texts of `length` characters each, told apart by their first
// letters.
inline QStringList sameLengthTexts(int count, int length)
{
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        // The head counts towards the length: for length 10, "第1段" takes 3 characters and 7
        // fillers follow, while "第10段" leaves room for 6. A length shorter than the head would
        // give the bare head, which is longer than asked.
        const QString head = QStringLiteral("第%1段").arg(i + 1);
        texts.append(head + QString(length - head.size(), QChar(0x8BDD)));
    }
    return texts;
}

// The one detail cites the same sources as the card. No placement is set, and the start offset
// stays 0 whatever ids are given, so a test that depends on either must set it.
inline LongSessionMeetingCandidate personalCard(
    const QString& id, const QStringList& sourceIDs, const QString& title = QStringLiteral("先把登录修好"))
{
    LongSessionMeetingCandidate card;
    card.id = id;
    card.type = LongSessionInsightKind::discussion;
    card.title = title;
    card.details = { { QStringLiteral("等测试通过再发布"), sourceIDs } };
    card.sourceIDs = sourceIDs;
    card.firstSourceStartChar = 0;
    return card;
}

// Any other kind of error gives an empty optional, so a comparison with an expected reason fails
// cleanly and no null pointer is read.
inline std::optional<QString> fidelityReason(const Error& error)
{
    const auto* rejection = error.as<PMA::PersonalFidelityValidationError>();
    return rejection ? std::optional<QString>(rejection->reason) : std::nullopt;
}

inline std::optional<StructureError::Kind> structureKindOf(const Error& error)
{
    const StructureError* structure = error.as<StructureError>();
    return structure ? std::optional<StructureError::Kind>(structure->kind) : std::nullopt;
}

class PersonalStageTest : public StoreTest {
protected:
    PersonalStageTest()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        settings->setStructureProviderStorage(QStringLiteral("cloud"));
        settings->setStructureCloudBaseURL(QStringLiteral("https://api.example.com/v1"));
        settings->setStructureCloudModel(QStringLiteral("gpt-test"));
        // The hook passes the run on by reference, so attempts and updates made inside the call
        // land in the run the test holds.
        stages.performCall
            = [this](LongSessionPostMeetingAnalysisStages::CallRequest call, LongSessionAnalysisRun& run,
                  const LongSessionAnalysisStageContext& context) {
                  return PMA::performCall(std::move(call), run, context, environment);
              };
        // Uses the fixture's clock, so the time given to the items is the one the test controls.
        stages.materializeInsightItems = [this](const QList<LongSessionMeetingCandidate>& candidates,
                                             const LongSessionSourceSegmenter::UnitsByID& units) {
            return PMA::materializeInsightItems(candidates, units, clock.wallNow());
        };
        stages.evidenceBackedInsightGroup
            = [](const QList<LongSessionInsightItem>& items, const QString& currentRaw) {
                  return LongSessionInsightScreen::evidenceBackedInsightGroup(items, currentRaw);
              };
    }

    // A personal cloud run kept in the repository, in its first execution.
    LongSessionAnalysisRun storedRun()
    {
        // A new id for each run keeps the artifacts of several runs in one test apart.
        LongSessionAnalysisRun run = freshRun(QUuid::createUuid());
        run.kind = LongSessionAnalysisRunKind::postPersonal;
        run.providerGroup = QStringLiteral("cloud");
        run.sessionID = loaded(store).sessionID;
        // The same value for all stored runs. nextExecution leaves it alone, and the cache tests
        // rely on it staying the same between executions.
        run.personalRecoveryIdentity = QString(64, u'7');
        run.personalExecutionID = QUuid::createUuid();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(repository.createRun(run));
        return run;
    }

    // The run as the next execution starts it.
    static void nextExecution(LongSessionAnalysisRun& run) { run.personalExecutionID = QUuid::createUuid(); }

    // Falls back to a default run when loading fails, so the caller's comparison fails too and an
    // empty optional is never dereferenced.
    LongSessionAnalysisRun kept(const QUuid& id) const
    {
        const auto run = repository.loadRun(id);
        EXPECT_TRUE(run);
        return run.value_or(LongSessionAnalysisRun {});
    }

    LongSessionAnalysisStageContext context() const
    {
        return { repository, *settings, hint, pipelineHandle, store.directory(), cancel };
    }

    // Spins an event loop until the task is done, so tests can stay ordinary synchronous
    // functions.
    template <class T> T wait(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

    // Members are built in the order written here. settings needs settingsStore, pipelineHandle
    // needs pipeline, and repository needs both table and store, so moving one of them up would
    // use an object that does not exist yet.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    std::shared_ptr<ScriptedStructurePipeline> pipeline = std::make_shared<ScriptedStructurePipeline>();
    // The same object under its interface type. Tests script and inspect it through pipeline,
    // while the stages receive this handle.
    std::shared_ptr<StructurePipeline> pipelineHandle = pipeline;
    Store store = createdStore();
    LongSessionAnalysisRunTable table { [] { return AppLanguage::en; } };
    LongSessionAnalysisRepository repository { table, store.directory() };
    std::optional<QString> hint = QStringLiteral("zh");
    CancellationToken cancel;
    LongSessionPostMeetingAnalysisStages stages;
    // Filled by position, so a new or moved field in the profile shifts these values. googletest
    // builds a new fixture per test, so a test may change its profile without affecting the next.
    PostMeetingCapabilityProfile profile { true, 0, 1400, 1800, 200, 2200, 1, 2560, 2560 };
};

} // namespace velmora::test
