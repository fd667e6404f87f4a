/*
 * Renders the museum canvas and its node menu to PNG files in a gallery folder, so that people can
 * look at the pictures. Both tests build the same graph, lay it out once, then give a fresh
 * harness per picture its host state, apply it and let the fake clock run before grabbing. No
 * pixels are compared: a test fails when the layout gives no result, an image can't be saved or,
 * for the scenes, no label was drawn.
 */
#include "MuseumCanvasHarness.h"

#include "VelmoraTrovik/museum/graph/MuseumGraphCommunities.h"
#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"
#include "VelmoraTrovik/museumgraph/MuseumGraphTestSupport.h"

#include "support/Gallery.h"

#include <QImage>
#include <QMenu>

namespace velmora::canvastest {
namespace {

using graphtest::addTopic;

// Two named folders and the default folder, a dozen records each, with
// keywords that bridge them.
MuseumGraph galleryGraph()
{
    MuseumSnapshot snapshot;
    snapshot.folders = { QStringLiteral("Research"), QStringLiteral("Product"), QString() };
    const QStringList folders = snapshot.folders;
    const QStringList words { QStringLiteral("memory"), QStringLiteral("latency"), QStringLiteral("pricing"),
        QStringLiteral("onboarding"), QStringLiteral("privacy"), QStringLiteral("search") };
    for (int k = 0; k < 6; ++k) {
        const QString folder = folders[k % 3];
        MuseumTopic& topic = addTopic(snapshot, words[k], {});
        // Words three apart share a folder and an id prefix, which is what bridges them. Words 0
        // and 3 both take r = 0, 3, 6, 9 and so meet in records 0-0, 0-3, 0-6 and 0-9. Words 1 and
        // 4 share 1-2, 1-5 and 1-8, and r == k adds 1-1 to one and 1-4 to the other.
        for (int r = 0; r < 10; ++r) {
            if ((r + k) % 3 == 0 || r == k) {
                MuseumExcerpt excerpt;
                excerpt.source = graphtest::source({ QStringLiteral("%1-%2").arg(k % 3).arg(r), folder });
                excerpt.source.title = QStringLiteral("Notes on %1, part %2").arg(words[k]).arg(r);
                topic.excerpts.append(excerpt);
            }
        }
    }
    // This topic ties the three folders together. Records 1-2 and 2-4 already exist from the loop,
    // while 0-1 is new.
    addTopic(snapshot, QStringLiteral("roadmap"),
        { { QStringLiteral("0-1"), QStringLiteral("Research") },
            { QStringLiteral("1-2"), QStringLiteral("Product") }, { QStringLiteral("2-4"), QString() } });
    // Keywords named as a person names them.
    for (MuseumKeyword& keyword : snapshot.rules.keywords)
        keyword.name = keyword.id;
    for (MuseumTopic& topic : snapshot.topics)
        topic.keyword.name = topic.keyword.id;
    MuseumGraph graph = graphtest::buildAll(snapshot);
    // Without a grouping the graph keeps the layout groups it was built with.
    if (const auto groups = MuseumGraphCommunities::effectiveNodeGroups(graph, {}))
        graph.layoutGroups = *groups;
    return graph;
}

// The scene table fills these fields by position and all but the name are bools, so reordering
// them would change the scenes without a compile error.
struct Scene {
    const char* name;
    bool dark;
    bool contrast = false;
    bool hover = false;
    bool route = false;
    bool local = false;
};

TEST(MuseumCanvasGallery, CanvasScenesInLightAndDark)
{
    const MuseumGraph graph = galleryGraph();
    ASSERT_GE(graph.projectDomains.size(), 2);
    const auto laid = MuseumGraphLayout::clusteredPositions(graph, {}, {}, 100);
    ASSERT_TRUE(laid);
    const Scene scenes[] = {
        { "overview", false },
        { "overview", true },
        { "hover", false, false, true },
        { "hover", true, false, true },
        { "route", false, false, false, true },
        { "route", true, false, false, true },
        { "local", false, false, false, false, true },
        { "local", true, false, false, false, true },
        { "contrast", false, true },
        { "contrast", true, true },
    };
    for (const Scene& scene : scenes) {
        CanvasHarness h(QSize(1200, 800));
        h.appearance.setDesktopColorScheme(scene.dark ? VLSystemAppearance::DesktopColorScheme::preferDark
                                                      : VLSystemAppearance::DesktopColorScheme::preferLight);
        h.appearance.setIncreaseContrast(scene.contrast);
        h.host.language = AppLanguage::en;
        h.host.workspace.positions = *laid;
        // One pinned node, so that the pictures include that state.
        h.host.workspace.pinned = { graph.nodes[1].id };
        QList<MuseumGraphNode> nodes = graph.nodes;
        MuseumGraph shown = graph;
        // The view gets only the first node and its direct neighbours, while the workspace still
        // holds positions for the whole graph.
        if (scene.local) {
            const QString topic = graph.nodes[0].id;
            shown = graph.subset(graph.neighborhood(topic, 1));
            h.host.localFocusTopicID = topic;
        }
        h.host.graph = shown;
        if (scene.route) {
            const QStringList path = graph.path(graph.nodes[0].id, graph.nodes.last().id);
            h.host.path = path;
            // With no path between the two nodes nothing is selected, since first() may not be
            // called on an empty list.
            h.host.selected = path.isEmpty() ? std::nullopt : std::optional<QString>(path.first());
        }
        h.apply();
        h.advance(1.0);
        // The hover has to follow apply(), because the view point is computed from positions the
        // canvas already holds. The half second lets the hover fade run out before the grab.
        if (scene.hover) {
            h.hover(h.viewPointOf(graph.nodes[2].id));
            h.advance(0.5);
        }
        const QImage image = h.view->grab().toImage();
        // The name is made of scene and appearance, as in canvas-route-dark.png, so two rows with
        // the same name and dark value would overwrite each other's picture.
        const QString file = test::galleryFolder(QStringLiteral("museum"))
            + QStringLiteral("/canvas-%1-%2.png")
                  .arg(QLatin1String(scene.name), scene.dark ? "dark" : "light");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        EXPECT_FALSE(h.canvas().renderedLabels.empty()) << scene.name;
    }
}

TEST(MuseumCanvasGallery, DefaultFolderPillAndNodeMenuInEachLanguage)
{
    const MuseumGraph graph = galleryGraph();
    const auto laid = MuseumGraphLayout::clusteredPositions(graph, {}, {}, 100);
    ASSERT_TRUE(laid);
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        CanvasHarness h(QSize(1200, 800));
        h.appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::preferLight);
        h.host.language = language;
        h.host.graph = graph;
        h.host.workspace.positions = *laid;
        h.apply();
        h.advance(1.0);
        // Any language other than en and zhTW gets the zh-Hans tag, so a further language in the
        // loop needs a branch here or it overwrites that picture.
        const QString tag = language == AppLanguage::en ? QStringLiteral("en")
            : language == AppLanguage::zhTW             ? QStringLiteral("zh-Hant")
                                                        : QStringLiteral("zh-Hans");
        const QString folder = test::galleryFolder(QStringLiteral("museum"));
        EXPECT_TRUE(h.view->grab().toImage().save(folder + QStringLiteral("/canvas-pills-%1.png").arg(tag)));
        // Declared after the harness, the menu is destroyed before the view that built it.
        std::unique_ptr<QMenu> menu(h.view->buildNodeMenu(graph.nodes[0].id, nullptr));
        // The menu is never popped up, so it is fitted to its entries here before being grabbed.
        menu->adjustSize();
        EXPECT_TRUE(menu->grab().toImage().save(folder + QStringLiteral("/canvas-menu-%1.png").arg(tag)));
    }
}

} // namespace
} // namespace velmora::canvastest
