/*
 * Drives the chain controls, the graph, the material rows and the seed sheet against a real
 * coordinator whose archive is written by the test. A test saves its chains first and then resets
 * the coordinator, which reads them from the archive path; the views are built on that coordinator
 * afterwards. Several tests change the coordinator or its settings behind a live view and expect
 * the view's state to follow. Widgets are looked up by object name, and again after a change,
 * because the controls replace their children.
 */
#include "VelmoraTrovik/museum/page/MuseumSeedSheet.h"
#include "VelmoraTrovik/museum/reading/MuseumChainControls.h"

#include "../chains/ChainCoordinatorFixture.h"

#include <QAbstractButton>
#include <QCheckBox>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using chaintest::may;
using Primary = MuseumChainControlsState::Primary;

// Adds an archive writer, a sample chain and a lookup by name to the coordinator fixture.
class MuseumChainViews : public chaintest::ChainCoordinatorTest {
protected:
    // Saves chains (and checks) as the archive, then opens the coordinator on it.
    void save(const std::map<QString, MuseumThinkingChainResult, CodePointOrder>& chains,
        const std::map<QString, MuseumHistoryConflictResult, CodePointOrder>& histories = {})
    {
        MuseumThinkingChainArchive archive;
        archive.chains = chains;
        archive.histories = histories;
        // The archive has to be on disk before reset(), since the coordinator reads it from there.
        // The function returns void because gtest's ASSERT macros leave it with a plain return.
        ASSERT_TRUE(archive.save(archivePath()));
        reset();
    }

    // The sample is uneven on purpose of its tests: the second stage names M9, which is not among
    // the materials, and the one conflict joins M1 and M2. Two calls with the same arguments give
    // the same creation time, which the graph test needs to replace a result without resetting it.
    static MuseumThinkingChainResult chain(const QString& version, const QDateTime& created = may(1))
    {
        MuseumThinkingChainResult result;
        result.promptVersion = version;
        result.createdAt = created;
        result.materials = { chaintest::material("M1", "r1", may(1), MuseumChainMaterial::Kind::viewpoint, "引文一"),
            chaintest::material("M2", "r2", may(3)) };
        result.stages = { chaintest::stage(MuseumChainStageKind::problem, { "M1" }, QStringLiteral("问题")),
            chaintest::stage(MuseumChainStageKind::resolution, { "M2", "M9" }, QStringLiteral("解决")) };
        result.conflicts = { { "M1", "M2", MuseumChainFindingType::changed, QStringLiteral("结论变了") } };
        return result;
    }

    template <class T> static T* named(QWidget& root, const QString& name)
    {
        // The search goes through all descendants and gives null when no widget of that type has
        // the name, so it also serves to show that a row is absent.
        return root.findChild<T*>(name);
    }

    MuseumViewContext context { AppLanguage::en, VLAppearance::light, false };
};

TEST_F(MuseumChainViews, ControlsStateTable)
{
    save({ { "topic:old", chain("museum-chain-v2") }, { "topic:new", chain("museum-chain-v3") } });
    // The rows show which input wins. No result gives run even with 4 new records; an old prompt
    // version comes before extending; 2 new records come before folding in short recordings,
    // though both are possible; and without canExtend, 3 new records still leave only a rebuild.
    // The rebuild link appears on the rows whose chain is saved at the current version.
    struct Case {
        const char* name;
        const char* key;
        bool hasResult;
        int newCount;
        bool canFoldShort;
        bool canExtend;
        Primary primary;
        bool rebuildLink;
    } cases[] {
        { "no chain, even with new material", "topic:none", false, 4, false, true, Primary::run, false },
        { "old prompt version", "topic:old", true, 4, false, true, Primary::rebuildForUpgrade, false },
        { "extend", "topic:new", true, 2, true, true, Primary::extend, true },
        { "fold short", "topic:new", true, 0, true, true, Primary::extendShort, true },
        { "up to date", "topic:new", true, 0, false, true, Primary::upToDate, true },
        { "no extending", "topic:new", true, 3, false, false, Primary::rebuildOnly, true },
    };
    for (const Case& test : cases) {
        MuseumChainControlsState::Inputs inputs;
        inputs.key = QString::fromLatin1(test.key);
        inputs.hasResult = test.hasResult;
        inputs.newCount = test.newCount;
        inputs.canFoldShort = test.canFoldShort;
        // Taken from the coordinator and not from the table, so the versions saved above decide
        // it: "museum-chain-v2" needs an upgrade, "museum-chain-v3" does not.
        inputs.needsUpgrade = coordinator().needsUpgrade(inputs.key);
        inputs.canExtend = test.canExtend;
        const MuseumChainControlsState state = MuseumChainControlsState::of(coordinator(), inputs);
        EXPECT_EQ(state.primary, test.primary) << test.name;
        EXPECT_EQ(state.showsRebuildLink, test.rebuildLink) << test.name;
        EXPECT_FALSE(state.running) << test.name;
    }
}

TEST_F(MuseumChainViews, ARunningKeyShowsOnlyItsStageAndStopCancelsIt)
{
    const MuseumTopic topic = chaintest::topic();
    const QList<MuseumReadingCard> cards = chaintest::cards({ "缓存要分层", "缓存失效" });
    // A refused run leaves a failure behind.
    coordinator().runTopicChain(topic, cards, std::nullopt, *settings, [] { return true; });
    // The predicate passed last returned true, and that refuses the run. The failure is stored
    // under the topic's key, "topic:k1", where the controls below find it. The second run passes
    // notLive() instead and goes ahead.
    ASSERT_TRUE(coordinator().failures().contains("topic:k1"));

    MuseumChainControlsState::Inputs inputs;
    inputs.key = "topic:k1";
    // With the toggle asked for, its absence during the run further down means the running row has
    // replaced it.
    inputs.showsShortToggle = true;
    int runs = 0;
    // The run callback only counts, so the click below starts nothing; the test calls the
    // coordinator itself when it wants a run.
    MuseumChainControls controls(coordinator(), inputs, [&] { ++runs; }, nullptr, context);
    EXPECT_EQ(controls.state().failure, (MuseumMessage { MuseumL10n::Key::chainPaused, {} }));
    auto* run = named<QAbstractButton>(controls, "museum.chain.run");
    ASSERT_TRUE(run);
    run->click();
    EXPECT_EQ(runs, 1);

    // A held model call keeps the run in flight; the old failure is cleared
    // by the request, and only the running row shows.
    model->holdCall = 0;
    coordinator().runTopicChain(topic, cards, std::nullopt, *settings, notLive());
    // The run reaches the model asynchronously. Waiting until the call is held gives a fixed point
    // at which the key is surely in flight.
    ASSERT_TRUE(test::waitUntil([&] { return model->holding; }));
    // The test never hands the controls new inputs: they pick up the run from the coordinator.
    ASSERT_TRUE(controls.state().running);
    EXPECT_FALSE(named<QAbstractButton>(controls, "museum.chain.run"));
    EXPECT_FALSE(controls.findChild<QCheckBox*>());
    auto* stop = named<QAbstractButton>(controls, "museum.chain.stop");
    ASSERT_TRUE(stop);
    stop->click();
    // Cancelling ends later than the click, so the state is read once the key is idle.
    ASSERT_TRUE(waitIdle("topic:k1"));
    EXPECT_FALSE(controls.state().running);
    // A run stopped by the user is not a failure, and the earlier one does not come back.
    EXPECT_FALSE(controls.state().failure);
    // The widgets may be rebuilt after the state has changed, hence a wait and not an immediate
    // check.
    EXPECT_TRUE(test::waitUntil([&] { return named<QAbstractButton>(controls, "museum.chain.run") != nullptr; }));
}

TEST_F(MuseumChainViews, TheSwitchAndTheCloudNoteWriteTheirSettings)
{
    MuseumChainControlsState::Inputs inputs;
    inputs.key = "topic:k1";
    inputs.showsShortToggle = true;
    inputs.usesCloud = true;
    MuseumChainControls controls(coordinator(), inputs, [] {}, nullptr, context);
    // The same key and coordinator, but a local model. The pair shows that the switch is shared by
    // both, while the cloud note depends on the model in use.
    MuseumChainControlsState::Inputs local = inputs;
    local.usesCloud = false;
    MuseumChainControls localControls(coordinator(), local, [] {}, nullptr, context);

    // Never stored: the switch is on and a cloud model asks for permission.
    EXPECT_TRUE(controls.state().switchOn);
    EXPECT_TRUE(controls.state().showsCloudNote);
    EXPECT_FALSE(localControls.state().showsCloudNote);

    auto* toggle = controls.findChild<QCheckBox*>("museum.chain.include-short");
    ASSERT_TRUE(toggle);
    toggle->setChecked(false);
    EXPECT_FALSE(coordinator().includesShortRecordings());
    // With short recordings left out there is nothing to ask permission for, so the note goes too.
    // The other controls see the switch change without being touched.
    EXPECT_FALSE(controls.state().showsCloudNote);
    EXPECT_FALSE(localControls.state().switchOn);

    // Back on, then allowed for every chain; nothing here turns it back.
    test::waitUntil([&] { return controls.findChild<QCheckBox*>("museum.chain.include-short") != toggle; });
    // Looked up again because the change above replaces the checkbox; the old pointer must not be
    // used after that.
    controls.findChild<QCheckBox*>("museum.chain.include-short")->setChecked(true);
    ASSERT_TRUE(controls.state().showsCloudNote);
    test::waitUntil([&] { return controls.findChild<QAbstractButton*>("museum.chain.allow-cloud-short") != nullptr; });
    controls.findChild<QAbstractButton*>("museum.chain.allow-cloud-short")->click();
    EXPECT_TRUE(coordinator().allowsCloudShortRecordings());
    EXPECT_FALSE(controls.state().showsCloudNote);
    // The permission is stored under this defaults key. Renaming it would lose what users have
    // already allowed.
    EXPECT_TRUE(store.defaults->boolValue(QStringLiteral("museumChainAllowsCloudShortRecordings")));
}

TEST_F(MuseumChainViews, GraphExpansionResetsOnANewCreationTime)
{
    std::vector<QString> picked;
    MuseumChainGraphView graph(chain("museum-chain-v3"), Qt::blue,
        [&](const MuseumChainMaterial& material) { picked.push_back(material.id); }, context);
    graph.resize(500, 600);
    // The sample has no links between its materials, just one conflict, so the legend has that
    // single kind.
    EXPECT_EQ(graph.legend(), (QList<MuseumChainEdge::Kind> { MuseumChainEdge::Kind::conflicts }));
    EXPECT_TRUE(graph.materialRows().isEmpty());
    // Stage 1 names M2 and the unknown M9 and gives one row; conflict 0 gives M1 and M2. Together
    // that makes three rows.
    graph.toggleStage(1);
    graph.toggleConflict(0);
    // The stage shows its one known material; the collision both of its own.
    ASSERT_EQ(graph.materialRows().size(), 3);
    graph.materialRows().front()->button()->click();
    EXPECT_EQ(picked.size(), 1u);

    MuseumThinkingChainResult same = chain("museum-chain-v3");
    // The result differs from the one shown but keeps its creation time, so it counts as the same
    // chain and what was opened stays open.
    same.omittedCount = 2;
    graph.setResult(same);
    EXPECT_EQ(graph.expandedStages(), (QSet<int> { 1 }));
    // A new creation time means a rebuilt chain. Its stage and conflict indexes may point at other
    // content, so both sets are emptied.
    graph.setResult(chain("museum-chain-v3", may(9)));
    EXPECT_TRUE(graph.expandedStages().isEmpty());
    EXPECT_TRUE(graph.expandedConflicts().isEmpty());
}

TEST_F(MuseumChainViews, MaterialRowForARecordAShortRecordingAndAMissingQuote)
{
    MuseumChainMaterial record = chaintest::material("M1", "r1", may(3), MuseumChainMaterial::Kind::viewpoint, "引文");
    MuseumChainMaterial dictation = record;
    // For a short recording the words "Short dictation" stand where the title would be, and the
    // folder is left out as well.
    dictation.kind = MuseumChainMaterial::Kind::shortRecording;
    MuseumChainMaterial noFolder = record;
    noFolder.folder.clear();
    // A null quote: the row is asked to show quotes below and still has no bar, since there is
    // nothing to put in it.
    noFolder.quote = QString();
    std::optional<QString> picked;
    const auto select = [&](const MuseumChainMaterial& material) { picked = material.id; };

    MuseumChainMaterialRow full(record, true, 3, select, context);
    EXPECT_EQ(full.metaTexts(), (QStringList { "May 3, 2025", "记录 r1", "工作" }));
    EXPECT_TRUE(full.showsQuoteBar());
    // The same material with a quote, but with the flag off, has no bar either.
    EXPECT_FALSE(MuseumChainMaterialRow(record, false, 3, select, context).showsQuoteBar());
    EXPECT_EQ(MuseumChainMaterialRow(dictation, true, 3, select, context).metaTexts(),
        (QStringList { "May 3, 2025", "Short dictation" }));
    // Built without a select callback, so a click must do nothing. It is clicked before the full
    // row, while picked is still empty.
    MuseumChainMaterialRow bare(noFolder, true, std::nullopt, nullptr, context);
    EXPECT_EQ(bare.metaTexts(), (QStringList { "May 3, 2025", "记录 r1" }));
    EXPECT_FALSE(bare.showsQuoteBar());
    bare.button()->click();
    EXPECT_FALSE(picked);
    full.button()->click();
    EXPECT_EQ(picked, QStringLiteral("M1"));
}

TEST_F(MuseumChainViews, HistorySheetHidesEveryMatchingDismissedFinding)
{
    MuseumSeedRequest request;
    request.action = MuseumSeedAction::history;
    request.seed.point = QStringLiteral("缓存要分层");
    request.source.id = QStringLiteral("r0");
    const QString seedKey = MuseumThinkingChainCoordinator::seedKey(request.seed, request.source);
    MuseumHistoryConflictResult history;
    history.comparedCount = 5;
    history.createdAt = may(4);
    const MuseumHistoryFinding repeated { chaintest::material("M1", "r1", may(1), MuseumChainMaterial::Kind::viewpoint,
                                              std::nullopt, "同一段"),
        MuseumChainFindingType::conflict, QStringLiteral("矛盾") };
    // A copy with another material id and note, but the same record, text and finding type. Those
    // last decide whether two findings match.
    MuseumHistoryFinding again = repeated;
    again.material.id = "M3";
    again.note = QStringLiteral("又一次");
    const MuseumHistoryFinding other { chaintest::material("M2", "r2", may(2)), MuseumChainFindingType::changed,
        QStringLiteral("变了") };
    // The matching pair stands on both sides of the other finding, so hiding only the clicked row
    // or its neighbour would be noticed.
    history.findings = { repeated, other, again };
    // The same string that runKey() gives for this request; under another key the sheet would open
    // without findings.
    save({}, { { QStringLiteral("history:") + seedKey, history } });

    MuseumSeedSheet sheet(coordinator(), request, Qt::darkCyan, false, [] {}, nullptr, [] {}, clock, context);
    EXPECT_EQ(sheet.shownFindings().size(), 3);
    EXPECT_FALSE(sheet.controls()->state().showsSwitch);
    EXPECT_EQ(sheet.controls()->state().primary, Primary::rebuildOnly);
    auto* dismiss = sheet.findChild<QAbstractButton*>("museum.seed-sheet.dismiss.0");
    ASSERT_TRUE(dismiss);
    dismiss->click();
    ASSERT_EQ(sheet.shownFindings().size(), 1);
    EXPECT_EQ(sheet.shownFindings().front().material.id, "M2");
    // One stored entry hides both M1 and M3, which leaves M2 of the three.
    EXPECT_EQ(coordinator().dismissed().size(), 1u);
}

TEST_F(MuseumChainViews, ChainSheetShowsTheSavedChainOnceItLands)
{
    MuseumSeedRequest request;
    request.seed.point = QStringLiteral("缓存要分层");
    request.source.id = QStringLiteral("r0");
    const QString seedKey = request.runKey();
    // The chain is in the archive before the sheet is built, so the graph is there from the start.
    // Its old prompt version makes the main action an upgrade.
    save({ { seedKey, chain("museum-chain-v2") } });
    MuseumSeedSheet sheet(coordinator(), request, Qt::darkCyan, false, [] {}, nullptr, [] {}, clock, context);
    ASSERT_TRUE(sheet.graph());
    EXPECT_TRUE(sheet.controls()->state().showsSwitch);
    EXPECT_EQ(sheet.controls()->state().primary, Primary::rebuildForUpgrade);

    MuseumSeedRequest fresh = request;
    // Another point gives another run key, under which nothing is saved. The sheet then has no
    // graph and offers a first run.
    fresh.seed.point = QStringLiteral("别的观点");
    MuseumSeedSheet empty(coordinator(), fresh, Qt::darkCyan, false, [] {}, nullptr, [] {}, clock, context);
    EXPECT_FALSE(empty.graph());
    EXPECT_EQ(empty.controls()->state().primary, Primary::run);
}

} // namespace
} // namespace velmora
