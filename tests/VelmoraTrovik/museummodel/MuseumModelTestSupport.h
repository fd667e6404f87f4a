/*
 * Provides a scripted museum store, gates that suspend its calls, and the fixture that joins both
 * to a DiziRedizoModel and the real backfill coordinator. A test changes the records, rules or
 * failure switches in scripted, calls makeModel() or loadedModel(), and drives the model. The
 * model reaches the store through the callbacks from operations(), which point back into the
 * fixture. Snapshots come from the real index build, so graphs and topics follow from the records'
 * text.
 */
#pragma once

#include "VelmoraTrovik/museumbackfill/MuseumBackfillTestSupport.h"

#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillCoordinator.h"
#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"
#include "VelmoraTrovik/museum/model/MuseumRulesEdits.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/files/FileError.h"

#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <variant>

namespace velmora::test {

// A call the test lets through when it likes; open by default.
struct Gate {
    // Empty until the first close(). A fulfilled shot lets calls through just as an empty one
    // does.
    std::optional<OneShot<std::monostate>> shot;
    // Calls now suspended in pass(). Tests poll it to learn that a call has reached the gate.
    int waiting = 0;

    // Makes a new shot, which does not release calls suspended on the previous one. Open the gate
    // before closing it again.
    void close() { shot.emplace(); }
    void open()
    {
        if (shot)
            shot->fulfil(std::monostate {});
    }
    QCoro::Task<> pass()
    {
        if (!shot || shot->isFulfilled())
            co_return;
        // Waiting on a copy kept in the coroutine lets a test replace the gate and release the
        // call later through a saved copy.
        const OneShot<std::monostate> held = *shot;
        ++waiting;
        co_await held.wait();
        --waiting;
    }
};

inline Error storeFailure()
{
    // One error serves both directions: the model reports it as readError after a refresh and as
    // layoutSaveError after a workspace write.
    return Error(FileError::make(FileErrorCode::NSFileWriteUnknownError));
}

// A museum store that indexes the records it holds under the rules it was
// given, with gates to hold each call and switches to make it fail.
class ScriptedMuseumStore {
public:
    QList<MuseumSource> sources;
    MuseumRules rules;
    std::optional<MuseumSnapshot> cached;
    MuseumWorkspace savedWorkspace;
    // Stays in force for each later refresh until the test resets it.
    std::optional<Error> refreshError;
    bool failUpdate = false;
    bool failWorkspaceWrites = false;
    Gate refreshGate;
    Gate updateGate;
    Gate releaseGate;

    // The counters go up before a gate is passed, so a call that is still held is already counted.
    int refreshCalls = 0;
    int cachedCalls = 0;
    int releaseCalls = 0;
    int workspaceLoads = 0;
    // Holds failed edits and writes too, since both are recorded before the failure switch is
    // read.
    QList<MuseumRules> updates;
    QList<MuseumWorkspace> workspaceWrites;

    MuseumSnapshot build(const MuseumRules& withRules) const
    {
        auto built = MuseumIndex::build(sources, withRules, 0, false, true, CancellationToken());
        // A failed build marks the test as failed and goes on with an empty snapshot.
        EXPECT_TRUE(built);
        MuseumSnapshot snapshot = built.value_or(MuseumSnapshot());
        for (const MuseumSource& source : sources) {
            // Adds the folders the index did not list, each once: three records in "Ideas" give
            // one entry.
            if (!snapshot.folders.contains(source.folder))
                snapshot.folders.push_back(source.folder);
        }
        return snapshot;
    }
    MuseumSnapshot current() const { return build(rules); }

    QCoro::Task<Result<MuseumSnapshot>> refresh(CancellationToken cancellation)
    {
        ++refreshCalls;
        co_await refreshGate.pass();
        // Checked after the gate and before refreshError, so a load cancelled while held reports
        // the cancellation whatever failure is scripted.
        if (cancellation.isCancelled())
            co_return std::unexpected(Error::cancelled());
        if (refreshError)
            co_return std::unexpected(*refreshError);
        // Built after the gate, so records changed while the call was held are included.
        co_return current();
    }
    QCoro::Task<Result<MuseumSnapshot>> update(MuseumRules edited)
    {
        updates.push_back(edited);
        co_await updateGate.pass();
        if (failUpdate)
            co_return std::unexpected(storeFailure());
        // Reached on success alone: a failed update leaves the old rules for the next refresh.
        rules = edited;
        co_return current();
    }
    QCoro::Task<std::optional<MuseumSnapshot>> cachedSnapshot()
    {
        ++cachedCalls;
        co_return cached;
    }
    QCoro::Task<void> releaseSourceCache()
    {
        ++releaseCalls;
        co_await releaseGate.pass();
    }
    QCoro::Task<MuseumWorkspace> loadWorkspace()
    {
        ++workspaceLoads;
        co_return savedWorkspace;
    }
    QCoro::Task<Result<void>> saveWorkspace(MuseumWorkspace workspace)
    {
        // Recorded but not copied to savedWorkspace, so a later load still returns what the test
        // put there.
        workspaceWrites.push_back(workspace);
        if (failWorkspaceWrites)
            co_return std::unexpected(storeFailure());
        co_return Result<void>();
    }

    MuseumModelStore operations()
    {
        // The callbacks capture this store, so it has to outlive the model that receives them.
        MuseumModelStore ops;
        ops.refresh = [this](CancellationToken token) { return refresh(token); };
        ops.update = [this](MuseumRules edited) { return update(std::move(edited)); };
        ops.cachedSnapshot = [this] { return cachedSnapshot(); };
        ops.releaseSourceCache = [this] { return releaseSourceCache(); };
        ops.loadWorkspace = [this] { return loadWorkspace(); };
        ops.saveWorkspace = [this](MuseumWorkspace workspace) { return saveWorkspace(std::move(workspace)); };
        return ops;
    }
};

inline MuseumKeyword keyword(const QString& id, const QString& name = {})
{
    MuseumKeyword result;
    result.id = id;
    result.name = name.isEmpty() ? id : name;
    result.enabled = true;
    result.pendingReview = false;
    return result;
}

inline MuseumSource record(const QString& id, const QString& text, const QDateTime& date = utc(2026, 3, 1, 9),
    const QString& folder = QStringLiteral("Ideas"))
{
    MuseumSource source;
    source.id = id;
    source.title = QStringLiteral("Record ") + id;
    source.text = text;
    source.date = date;
    source.folder = folder;
    return source;
}

// The museum model over a scripted store and the real backfill coordinator.
class MuseumModelTest : public MuseumBackfillTest {
protected:
    MuseumModelTest()
    {
        scripted.rules = MuseumRules::forMissingFile();
        // With discovery off, the three keywords below are the whole vocabulary, and other words
        // in the records add no topics.
        scripted.rules.discoversKeywords = false;
        scripted.rules.keywords = { keyword("alpha"), keyword("beta"), keyword("gamma") };
        // alpha — r1 — beta — r2 — gamma — r3
        scripted.sources = { record("r1", "alpha and beta meet here."),
            record("r2", "beta with gamma today."), record("r3", "gamma stands alone.") };
    }

    // `customLoader`: the scripted refresh as the model's own loader, which
    // skips the cached snapshot.
    DiziRedizoModel& makeModel(bool customLoader = false)
    {
        DiziRedizoModel::Dependencies dependencies { scripted.operations(), coordinator, clock,
            AppLanguage::zhCN, nullptr, {}, {} };
        dependencies.appSettings = &settings;
        if (customLoader) {
            // Both ways end in the same scripted refresh, so refreshCalls and refreshGate work
            // with or without the custom loader.
            dependencies.loadSnapshot
                = [this](CancellationToken token) { return scripted.refresh(std::move(token)); };
        }
        // Destroys the model of an earlier call, so references to it become invalid. The scripted
        // store keeps its counters and switches.
        model = std::make_unique<DiziRedizoModel>(std::move(dependencies));
        return *model;
    }

    void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    // Made and loaded over the three records.
    DiziRedizoModel& loadedModel(bool customLoader = true)
    {
        DiziRedizoModel& made = makeModel(customLoader);
        run(made.refresh());
        // EXPECT is needed here, as the ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(made.loadedSnapshot());
        EXPECT_FALSE(made.graph().nodes.isEmpty());
        return made;
    }

    static MuseumStringSet nodeIDs(const MuseumGraph& graph)
    {
        MuseumStringSet ids;
        for (const MuseumGraphNode& node : graph.nodes)
            ids.insert(node.id);
        return ids;
    }

    static QStringList keywordIDs(const MuseumRules& rules)
    {
        QStringList ids;
        for (const MuseumKeyword& entry : rules.keywords)
            ids.push_back(entry.id);
        return ids;
    }

    // Declared before the model and therefore destroyed after it, as is the coordinator, because
    // the model uses both.
    ScriptedMuseumStore scripted;
    MuseumInsightBackfillCoordinator coordinator { service };
    std::unique_ptr<DiziRedizoModel> model;
};

} // namespace velmora::test
