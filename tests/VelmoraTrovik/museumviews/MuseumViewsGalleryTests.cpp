/*
 * Renders the museum reading panel, the seed sheets and the chain controls from fixed sample data
 * and saves each scene as a PNG in the "museum" gallery folder. Both tests work in the same order:
 * fill an archive, save it to archivePath(), call reset(), and only then build widgets on
 * coordinator(). Most scenes are repeated for three languages in light and dark, and the file name
 * carries both, so no shot overwrites another. The pictures are checked only for being non-null
 * and saved; how they look is left to a person.
 */
#include "MuseumReadingHarness.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/museum/page/MuseumSeedSheet.h"

#include "../chains/ChainCoordinatorFixture.h"

#include "support/Gallery.h"

#include <QBoxLayout>
#include <QImage>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using chaintest::may;

// The result becomes part of a file name. English leaves the switch by break and shares the final
// return, so every path returns a value, and there is no default label that would hide a newly
// added language from compiler warnings.
QString languageName(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhCN:
        return QStringLiteral("zhCN");
    case AppLanguage::zhTW:
        return QStringLiteral("zhTW");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("en");
}

// Saves a picture of `widget` at its size in its appearance.
void saveShot(QWidget& widget, VLAppearance appearance, const QString& name)
{
    // Set before the widget is shown and grabbed, so the picture is taken in the requested
    // appearance.
    VLAppKitTheme::setWindowAppearance(&widget, appearance);
    widget.show();
    const QImage image = test::settledGrab(widget);
    // EXPECT rather than ASSERT, so one failed shot is reported while the calling loop goes on to
    // the remaining languages and appearances.
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(test::galleryFolder(QStringLiteral("museum")) + u'/' + name + QStringLiteral(".png")));
}

// Cards whose points mention the keyword, in two folders.
QList<MuseumReadingCard> galleryCards()
{
    // Indexes 0, 1 and 3 are edited below, so the fixture has to supply at least four cards, and
    // card 0 needs a viewpoint to overwrite.
    QList<MuseumReadingCard> cards = viewstest::fixtureCards(6);
    cards[0].viewpoints[0].point = QStringLiteral("缓存要按租户分层，热点数据单独放一层");
    cards[0].viewpoints[0].detail = QStringLiteral("讲者认为：按租户分层后，失效范围变小。热点另放，避免互相挤占。");
    cards[0].source.text = QStringLiteral("我们讨论缓存失效。缓存要分层。热点另放。");
    cards[1].passages = { { QStringLiteral("……上线后缓存命中率掉到六成，排查发现键名里带了时间戳……"),
        QStringLiteral("上线第一周，缓存命中率从九成掉到六成。排查发现键名里带了时间戳，每分钟都是新键。"), {} } };
    // Leaves card 1 with a passage and no viewpoints, so the pictures include a card of that shape
    // beside those with viewpoints.
    cards[1].viewpoints.clear();
    cards[3].source.usesDefaultTitle = true;
    return cards;
}

MuseumThinkingChainResult galleryChain(const QDateTime& created)
{
    // Stages and conflicts refer to materials by ID ("M1" to "M4"), while edges refer to stages by
    // position. All of these references have to stay in step when an entry is added, renamed or
    // moved.
    MuseumThinkingChainResult result;
    result.promptVersion = MuseumThinkingChainCoordinator::kPromptVersion;
    result.createdAt = created;
    // The four materials come from records r00, r01, r02 and r04 in date order, 1 to 12 May.
    result.materials = {
        chaintest::material("M1", "r00", may(1), MuseumChainMaterial::Kind::viewpoint, QStringLiteral("缓存要分层"),
            QStringLiteral("缓存要按租户分层")),
        chaintest::material("M2", "r01", may(3), MuseumChainMaterial::Kind::note, std::nullopt,
            QStringLiteral("命中率掉到六成，键名带时间戳")),
        chaintest::material("M3", "r02", may(8), MuseumChainMaterial::Kind::shortRecording, std::nullopt,
            QStringLiteral("先去掉时间戳再看")),
        chaintest::material("M4", "r04", may(12), MuseumChainMaterial::Kind::viewpoint, std::nullopt,
            QStringLiteral("改为按小时分桶")),
    };
    // M3 backs two stages, the attempt and the constraint, so the sample covers a material that is
    // used more than once.
    result.stages = {
        chaintest::stage(MuseumChainStageKind::problem, { "M1" }, QStringLiteral("缓存命中率为何下降")),
        chaintest::stage(MuseumChainStageKind::attempt, { "M2", "M3" }, QStringLiteral("先排查键名，去掉时间戳")),
        chaintest::stage(MuseumChainStageKind::constraint, { "M3" }, QStringLiteral("旧客户端仍写旧键")),
        chaintest::stage(MuseumChainStageKind::resolution, { "M4" }, QStringLiteral("按小时分桶，兼顾旧键")),
    };
    // The numbers are indexes into the stage list above: { 0, 3, answers } ties the problem to the
    // resolution, and { 1, 2, blockedBy } ties the attempt to the constraint. Reordering the
    // stages silently changes what each edge says.
    result.edges = QList<MuseumChainEdge> { { 0, 1, MuseumChainEdge::Kind::leadsTo },
        { 1, 2, MuseumChainEdge::Kind::blockedBy }, { 0, 3, MuseumChainEdge::Kind::answers },
        { 2, 3, MuseumChainEdge::Kind::revises } };
    result.conflicts = { { "M1", "M4", MuseumChainFindingType::changed, QStringLiteral("分层方案后来改为分桶") } };
    // Set by hand and unrelated to the length of the materials list.
    result.omittedCount = 3;
    return result;
}

class MuseumViewsGallery : public chaintest::ChainCoordinatorTest { };

TEST_F(MuseumViewsGallery, ReadingPanelInEachModeAppearanceAndLanguage)
{
    // The harnesses below are handed the coordinator but no chain, so the chain has to reach them
    // through this saved archive.
    MuseumThinkingChainArchive archive;
    archive.chains.emplace(QStringLiteral("topic:k1"), galleryChain(may(14)));
    // ASSERT, because without the archive on disk the later graph calls would have no chain to
    // work on.
    ASSERT_TRUE(archive.save(archivePath()));
    reset();
    for (AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        for (VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
            // Traditional Chinese in dark gives "zhTW-dark", so the first shot is saved as
            // "reading-grouped-expanded-zhTW-dark.png".
            const QString suffix = languageName(language) + (appearance == VLAppearance::dark ? "-dark" : "-light");
            // Each scene gets a new harness, so focus, opened cards and the chosen mode do not
            // carry over from the scene before.
            viewstest::ReadingHarness grouped(galleryCards(), { language, appearance, false }, { 900, 760 }, &coordinator());
            grouped.inputs.focusedID = QStringLiteral("r00");
            ++grouped.inputs.scrollRevision;
            grouped.publish();
            // The button name is made of the record ID and the viewpoint index: the first
            // viewpoint of r00, to which galleryCards() gives a longer detail text. It is looked
            // up after publish(), since the result is used at once and has to exist.
            grouped.find("museum.reading.vp.r00.0")->click();
            saveShot(*grouped.panel, appearance, "reading-grouped-expanded-" + suffix);

            // Taller than the grouped scene, 1400 against 760, to give room to the chain graph
            // with a stage and a conflict opened.
            viewstest::ReadingHarness timeline(galleryCards(), { language, appearance, false }, { 900, 1400 }, &coordinator());
            timeline.inputs.focusedID = QStringLiteral("r02");
            timeline.publish();
            timeline.find("museum.reading.mode.timeline")->click();
            // Stage 1 is the attempt, which has two materials, M2 and M3. Conflict 0 on the next
            // line is the only one in the sample chain, so both indexes depend on galleryChain().
            timeline.panel->chainPanel()->graph()->toggleStage(1);
            timeline.panel->chainPanel()->graph()->toggleConflict(0);
            saveShot(*timeline.panel, appearance, "reading-timeline-chain-" + suffix);
        }
    }
    // With every card in the same folder there is nothing left to tell them apart by folder. This
    // scene is taken once, in English and light, and its harness is given no coordinator.
    QList<MuseumReadingCard> oneFolder = galleryCards();
    for (MuseumReadingCard& card : oneFolder)
        card.source.folder = QStringLiteral("工作");
    viewstest::ReadingHarness flat(oneFolder, { AppLanguage::en }, { 680, 700 });
    flat.inputs.routeSummaryText = QStringLiteral("缓存 → 记录 → 分桶");
    flat.inputs.hasMultipleRoutes = true;
    flat.inputs.routeStepLabel = QStringLiteral("Next path 1/2");
    flat.publish();
    saveShot(*flat.panel, VLAppearance::light, "reading-flat-narrow-en-light");
}

TEST_F(MuseumViewsGallery, SeedSheetsAndControlsInEachState)
{
    MuseumSeedRequest request;
    request.seed.point = QStringLiteral("讲者认为：缓存要按租户分层");
    request.source.id = QStringLiteral("r00");
    // A copy that differs from the chain request only in its action, so both sheets are about the
    // same point and record.
    MuseumSeedRequest history = request;
    history.action = MuseumSeedAction::history;
    // The archive entries are stored under the requests' own run keys rather than literals, so
    // they stay matched to the sheets built from these same requests.
    const QString seedKey = request.runKey();
    MuseumHistoryConflictResult check;
    check.createdAt = may(20);
    check.comparedCount = 14;
    check.findings = { { chaintest::material("M1", "r03", may(2), MuseumChainMaterial::Kind::viewpoint,
                             QStringLiteral("缓存不分层，统一一层就够"), QStringLiteral("统一一层缓存")),
                           MuseumChainFindingType::conflict, QStringLiteral("早先认为一层就够") },
        { chaintest::material("M2", "r05", may(6)), MuseumChainFindingType::premiseDiffers,
            QStringLiteral("当时只有一个租户") } };
    MuseumThinkingChainArchive archive;
    archive.chains.emplace(seedKey, galleryChain(may(18)));
    // The same sample chain with a promptVersion other than kPromptVersion, which gives
    // needsUpgrade("topic:old") an outdated entry to judge.
    archive.chains.emplace(QStringLiteral("topic:old"), [] {
        MuseumThinkingChainResult old = galleryChain(may(1));
        old.promptVersion = QStringLiteral("museum-chain-v2");
        return old;
    }());
    archive.histories.emplace(history.runKey(), check);
    ASSERT_TRUE(archive.save(archivePath()));
    reset();
    // Started after reset(), so its outcome belongs to the coordinator that the controls read. No
    // chain is archived under "topic:paused", which is why the first control below is given
    // hasResult as false.
    coordinator().runTopicChain(chaintest::topic("paused"), chaintest::cards({ "缓存" }), std::nullopt, *settings,
        [] { return true; });

    for (AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        for (VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
            const MuseumViewContext context { language, appearance, false };
            const QString suffix = languageName(language) + (appearance == VLAppearance::dark ? "-dark" : "-light");
            MuseumSeedSheet chainSheet(coordinator(), request, QColor(0x2563EB), true, [] {}, nullptr, [] {}, clock, context);
            chainSheet.resize(640, 760);
            // Opens the first stage, the problem, which rests on M1 alone.
            chainSheet.graph()->toggleStage(0);
            saveShot(chainSheet, appearance, "seed-sheet-chain-" + suffix);
            MuseumSeedSheet historySheet(coordinator(), history, QColor(0x2563EB), true, [] {}, nullptr, [] {}, clock, context);
            historySheet.resize(640, 560);
            saveShot(historySheet, appearance, "seed-sheet-history-" + suffix);

            // The controls: no chain with a failure, an old chain, extend,
            // fold short, up to date.
            QWidget strip;
            // The layout and the controls are children of the strip, which lives on the stack, so
            // they are all deleted with it at the end of each round.
            auto* column = new QVBoxLayout(&strip);
            column->setContentsMargins(16, 16, 16, 16);
            column->setSpacing(18);
            strip.setAutoFillBackground(true);
            QPalette palette = strip.palette();
            // The colour is resolved for the appearance of this round; otherwise the controls
            // would stand on the default window colour instead of the page colour.
            palette.setColor(QPalette::Window, VLColor::vlNotebookPageRaised().resolve(appearance));
            strip.setPalette(palette);
            // Only needsUpgrade is asked of the coordinator; the other inputs are given by hand,
            // so a state can be shown without arranging the records that would lead to it.
            const auto add = [&](const QString& key, bool hasResult, int newCount, bool canFold, bool cloud) {
                MuseumChainControlsState::Inputs inputs;
                inputs.key = key;
                inputs.hasResult = hasResult;
                inputs.newCount = newCount;
                inputs.canFoldShort = canFold;
                inputs.needsUpgrade = coordinator().needsUpgrade(key);
                inputs.usesCloud = cloud;
                inputs.showsShortToggle = true;
                column->addWidget(new MuseumChainControls(coordinator(), inputs, [] {}, [] {}, context, &strip));
            };
            add("topic:paused", false, 0, false, true);
            add("topic:old", true, 4, false, false);
            // The last three rows share one stored chain and differ only in their inputs: 3 new
            // records, then none with folding allowed, then none without it.
            add(seedKey, true, 3, false, false);
            add(seedKey, true, 0, true, false);
            add(seedKey, true, 0, false, false);
            // The height comes from the size hint, so it has to be read after all five rows are in
            // the layout.
            strip.resize(620, strip.sizeHint().height());
            saveShot(strip, appearance, "chain-controls-" + suffix);
        }
    }
}

} // namespace
} // namespace velmora
