#include "VelmoraTrovik/applive/MuseumLiveSupport.h"

#include "../chains/ChainTestSupport.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraRecords/document/MarkdownRecord.h"
#include "VelmoraTrovik/applive/AccessibleLiveSupport.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainArchive.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/store/MuseumStoreRecords.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "support/ScopedTestHome.h"

#include <QDirIterator>

#include <csignal>
#include <iostream>
#include <map>

// The idea museum in the built application: opened from a record folder's
// page over records whose text names the keywords of the rules, searched,
// its keyword library opened and closed, and left with Ctrl+[. Then walked
// with the pointer, finding what it clicks through the accessibility tree:
// a keyword's reading, the divider, a viewpoint traced into its saved chain,
// the chain's materials, and a record written while the page is open.

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::RunningApplication;
using test::waitUntil;
using test::xdotool;

class VelmoraMuseum : public test::MuseumLiveHome {
protected:
    struct WrittenRecord {
        QString id;
        QString rawText;
        QDateTime date;
    };

    // The Markdown records of `folder` by title, as the museum reads them.
    static std::map<QString, WrittenRecord> recordsIn(const QString& folder)
    {
        std::map<QString, WrittenRecord> found;
        QDirIterator it(QDir(recordsRoot()).filePath(folder), { QStringLiteral("*.md") }, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QDateTime now = QDateTime::currentDateTimeUtc();
            const auto record = MarkdownRecord::parse(QString::fromUtf8(file.readAll()), QUuid::createUuid(), now, now);
            if (record && record->hasIdentityMarker())
                found[record->title()] = { UuidText::format(record->id()), record->rawText(), record->createdAt() };
        }
        return found;
    }

    static QString museumFile(const QString& name)
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("Velmora/DiziRedizo/") + name);
    }

    // Insights the backfill would have derived for `record`.
    static void writeDerivedInsights(const WrittenRecord& record, const QList<MuseumReadingInsight>& insights)
    {
        MuseumStore::DerivedRecordInsights derived;
        derived.sourceSHA256 = LongSessionStableSHA256::hexDigest(record.rawText);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        derived.updatedAt = now.addMSecs(-now.time().msec());
        derived.purpose = QStringLiteral("personal");
        derived.insights = insights;
        const auto bytes = MuseumStore::DerivedInsightsFile::encode({ { record.id, derived } });
        ASSERT_TRUE(bytes);
        QFile file(museumFile(MuseumStore::DerivedInsightsFile::kFileName.toString()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(*bytes), bytes->size());
    }

    static MuseumChainMaterial materialOf(const QString& id, const QString& title, const WrittenRecord& record,
        MuseumChainMaterial::Kind kind, const QString& text)
    {
        MuseumChainMaterial material = chaintest::material(id, record.id, record.date, kind, std::nullopt, text);
        material.sourceTitle = title;
        material.folder = QStringLiteral("Zeta");
        return material;
    }

    qint64 pid(RunningApplication& app) { return app.process().processId(); }

    // The workbench, the active window once the museum has taken the
    // keyboard, across the whole screen.
    void fillScreen(RunningApplication& app)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QString window = xdotool({ QStringLiteral("getactivewindow") }).value_or(QString()).trimmed();
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(xdotool({ QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("windowsize"), window, QString::number(screen.width()), QString::number(screen.height()) }));
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<QRect> frame = test::visibleWorkbench(pid(app));
            return frame && frame->width() == screen.width();
        })) << "the workbench fills the screen";
    }

    AtspiElementRef shown(RunningApplication& app, const QString& name, const QString& role = {})
    {
        return shownIn(pid(app), name, role, nullptr, QStringLiteral("museum-live-missing.png"));
    }

    static QRect extentsOf(const AtspiElementRef& element)
    {
        return element ? element->screenExtents().value_or(QRect()) : QRect();
    }
};

TEST_F(VelmoraMuseum, AFolderPageOpensTheMuseumWhoseSearchAndLibraryAnswerTheKeyboardAndCtrlBracketLeavesIt)
{
    writeRules({ QStringLiteral("alpha"), QStringLiteral("beta") });
    writeFolder(QStringLiteral("Zeta"));
    writeNotes(QStringLiteral("Zeta"),
        { { QStringLiteral("Cache planning"), QStringLiteral("alpha and beta meet here.") },
            { QStringLiteral("Tenant review"), QStringLiteral("beta decides how alpha is cached.") } });

    RunningApplication app;
    ASSERT_NO_FATAL_FAILURE(openMuseum(app));

    // Ctrl+F and a keyword: the search panel lists its node.
    ASSERT_TRUE(key(QStringLiteral("ctrl+f")));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("alpha") }));
    EXPECT_TRUE(app.waitForState(states::searchListsNodes)) << app.story();
    test::saveQuietScreenshot(QStringLiteral("museum-live-search.png"));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    test::saveQuietScreenshot(QStringLiteral("museum-live-search-escaped.png"));

    // Ctrl+Shift+K opens the keyword library and, pressed again, closes it.
    ASSERT_TRUE(key(QStringLiteral("ctrl+shift+k")));
    EXPECT_TRUE(app.waitForState(states::keywordLibraryShown(true))) << app.story();
    test::saveQuietScreenshot(QStringLiteral("museum-live-library.png"));
    ASSERT_TRUE(key(QStringLiteral("ctrl+shift+k")));
    EXPECT_TRUE(app.waitForState(states::keywordLibraryShown(false))) << app.story();

    // Ctrl+[ goes back to the folder page.
    ASSERT_TRUE(key(QStringLiteral("ctrl+bracketleft")));
    EXPECT_TRUE(app.waitForState(states::museumClosed)) << app.story();
    test::saveQuietScreenshot(QStringLiteral("museum-live-back.png"));

    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000));
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().right(3000).toStdString();
}

TEST_F(VelmoraMuseum, AKeywordsReadingTheDividerATracedViewpointItsMaterialsAndARecordWrittenWhileTheMuseumIsOpen)
{
    using Kind = MuseumChainMaterial::Kind;
    constexpr AppLanguage en = AppLanguage::en;
    // A home of its own: the private desktop's is shared by the cases.
    test::ScopedTestHome home;
    writeRules({ QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma") });
    writeFolder(QStringLiteral("Zeta"));
    // The record the chain's first material comes from is written first,
    // so it is the oldest card of beta's reading.
    writeNotes(QStringLiteral("Zeta"),
        { { QStringLiteral("Tenant review"),
              QStringLiteral("beta with gamma keeps one layer per tenant. The review went through every tenant "
                             "in turn and wrote down what each of them caches today.") } });
    for (int i = 1; i <= 4; ++i) {
        writeNotes(QStringLiteral("Zeta"),
            { { QStringLiteral("Beta notes %1").arg(i),
                QStringLiteral("beta comes up again in meeting %1. ").arg(i).repeated(6) } });
    }
    writeNotes(QStringLiteral("Zeta"),
        { { QStringLiteral("Plain note"), QStringLiteral("alpha is written down in a plain note.") },
            { QStringLiteral("Cache planning"),
                QStringLiteral("alpha and beta meet here. beta decides how alpha is cached for every tenant.") } });
    const std::map<QString, WrittenRecord> records = recordsIn(QStringLiteral("Zeta"));
    ASSERT_EQ(records.size(), 7u);
    const WrittenRecord& seedRecord = records.at(QStringLiteral("Cache planning"));

    // The seed viewpoint, and the chain saved for it: one material from a
    // card of beta's reading, one from the Markdown note outside it.
    MuseumReadingInsight insight;
    insight.point = QStringLiteral("beta decides how alpha is cached");
    insight.detail = QStringLiteral("The note argues for one layer per tenant.");
    insight.quotes = { QStringLiteral("alpha and beta meet here") };
    ASSERT_NO_FATAL_FAILURE(writeDerivedInsights(seedRecord, { insight }));
    MuseumThinkingChainResult chain;
    chain.promptVersion = MuseumThinkingChainCoordinator::kPromptVersion;
    chain.createdAt = seedRecord.date;
    chain.materials = { materialOf(QStringLiteral("M1"), QStringLiteral("Tenant review"),
                            records.at(QStringLiteral("Tenant review")), Kind::viewpoint,
                            QStringLiteral("beta with gamma keeps one layer")),
        materialOf(QStringLiteral("M2"), QStringLiteral("Plain note"), records.at(QStringLiteral("Plain note")),
            Kind::note, QStringLiteral("written down in a plain note")) };
    chain.stages = { chaintest::stage(MuseumChainStageKind::problem, { "M1" }, QStringLiteral("Where it began")),
        chaintest::stage(MuseumChainStageKind::resolution, { "M2" }, QStringLiteral("Where it ended")) };
    MuseumSource seedSource;
    seedSource.id = seedRecord.id;
    MuseumThinkingChainArchive archive;
    archive.chains.emplace(MuseumThinkingChainCoordinator::seedKey(insight, seedSource), chain);
    ASSERT_TRUE(archive.save(museumFile(MuseumThinkingChainArchive::kFileName)));

    ASSERT_TRUE(PrivateX11Desktop::enableAccessibility()) << "the accessibility bus launcher answers";
    ASSERT_TRUE(AtspiAccessibility::isEnabled());
    AtspiAccessibility::setTimeout(std::chrono::seconds(3));
    RunningApplication app;
    ASSERT_NO_FATAL_FAILURE(openMuseum(app));
    // The page wide enough for the network to grow by the whole drag below.
    ASSERT_NO_FATAL_FAILURE(fillScreen(app));

    // A click on beta's node opens its reading beside the network.
    const QString canvasName = MuseumL10n::format(MuseumL10n::Key::canvasHelp, en);
    const QString readingName = MuseumL10n::format(MuseumL10n::Key::relatedReading, en);
    const AtspiElementRef canvas = shown(app, canvasName);
    ASSERT_TRUE(canvas);
    const QRect wholeCanvas = extentsOf(canvas);
    const AtspiElementRef beta = shown(app, MuseumL10n::format(MuseumL10n::Key::keywordNode, en) + QStringLiteral("beta"));
    ASSERT_TRUE(beta);
    // The network settles after the window grew; the node is clicked at rest.
    ASSERT_TRUE(test::clickOnceAtRest(beta));
    const AtspiElementRef reading = shown(app, readingName);
    ASSERT_TRUE(reading);
    QRect graph, panel;
    ASSERT_TRUE(waitUntil([&] {
        graph = extentsOf(canvas);
        panel = extentsOf(reading);
        return graph.width() < wholeCanvas.width() && panel.left() > graph.right() && panel.width() > 0;
    })) << "the network narrows and the reading opens to its right";
    EXPECT_LE(panel.right(), wholeCanvas.right() + 1);
    test::saveQuietScreenshot(QStringLiteral("museum-live-reading.png"));

    // The divider between them, dragged 100 px to the right: the network
    // widens by 100 and the reading narrows by as much.
    graph = extentsOf(canvas);
    panel = extentsOf(reading);
    const int divider = graph.right() + (panel.left() - graph.right()) / 2 + 1;
    const int middle = panel.center().y();
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(divider), QString::number(middle),
        QStringLiteral("mousedown"), QStringLiteral("1") }));
    for (int step = 1; step <= 5; ++step)
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(divider + 20 * step), QString::number(middle) }));
    ASSERT_TRUE(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
    EXPECT_TRUE(waitUntil([&] {
        return extentsOf(canvas).width() == graph.width() + 100 && extentsOf(reading).width() == panel.width() - 100;
    })) << "network " << graph.width() << " -> " << extentsOf(canvas).width() << ", reading " << panel.width()
        << " -> " << extentsOf(reading).width();
    saveScreenshot(QStringLiteral("museum-live-divider-dragged.png"));

    // The viewpoint opens; its "Trace" opens the seed sheet with the saved chain.
    const QString traceName = MuseumL10n::format(MuseumL10n::Key::chainSeedAction, en);
    // The reading's cards scroll below its header, whose last row holds
    // the sort buttons.
    const AtspiElementRef sort = shown(app, MuseumL10n::format(MuseumL10n::Key::readingSortTimeline, en));
    ASSERT_TRUE(sort);
    auto cardsView = [&] {
        QRect view = extentsOf(reading);
        view.setTop(extentsOf(sort).bottom() + 1);
        return view;
    };
    auto inReading = [&](const AtspiElementRef& element) {
        const QRect frame = extentsOf(element);
        return frame.height() > 0 && cardsView().contains(frame);
    };
    auto trace = [&] {
        // The wheel over the reading brings the viewpoint back into view.
        const AtspiElementRef viewpoint = shown(app, insight.point);
        ASSERT_TRUE(viewpoint);
        const QPoint wheel = cardsView().center();
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(wheel.x()), QString::number(wheel.y()) }));
        ASSERT_TRUE(waitUntil([&] {
            return inReading(viewpoint) || !xdotool({ QStringLiteral("click"), QStringLiteral("4") });
        })) << "the viewpoint scrolls into view";
        ASSERT_TRUE(inReading(viewpoint));
        // It stays open after the first trace; a click would close it.
        if (!test::showingNamed(pid(app), traceName)) {
            ASSERT_TRUE(test::clickOn(viewpoint, QPoint(30, 10)));
        }
        const AtspiElementRef button = shown(app, traceName);
        ASSERT_TRUE(button);
        ASSERT_TRUE(test::clickOn(button));
        ASSERT_TRUE(shown(app, QStringLiteral("Where it began")));
    };
    // Opens a stage of the sheet's chain and clicks one of its materials.
    auto pick = [&](const QString& stage, const QString& material) {
        const AtspiElementRef toggle = shown(app, stage);
        ASSERT_TRUE(toggle);
        ASSERT_TRUE(test::clickOn(toggle));
        const AtspiElementRef row = shown(app, material);
        ASSERT_TRUE(row);
        ASSERT_TRUE(test::clickOn(row, QPoint(20, extentsOf(row).height() / 2)));
        EXPECT_TRUE(waitUntil([&] { return !test::showingNamed(pid(app), stage); })) << "the seed sheet closes";
    };
    ASSERT_NO_FATAL_FAILURE(trace());
    saveScreenshot(QStringLiteral("museum-live-seed-sheet.png"));

    // The first material's record is a card of the reading, the oldest,
    // below the reading's view: picked, it scrolls into view.
    EXPECT_GT(extentsOf(test::showingNamed(pid(app), QStringLiteral("Tenant review"))).top(), cardsView().bottom());
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("Where it began"), QStringLiteral("beta with gamma keeps one layer")));
    EXPECT_TRUE(waitUntil([&] {
        const QRect frame = extentsOf(test::showingNamed(pid(app), QStringLiteral("Tenant review")));
        const QRect view = cardsView();
        return frame.height() > 0 && frame.top() >= view.top() && frame.top() < view.bottom();
    })) << "the card of Tenant review shows in the reading";
    test::saveQuietScreenshot(QStringLiteral("museum-live-material-card.png"));

    // The second is a Markdown note without a session: its original
    // record sheet opens, and Escape closes it.
    ASSERT_NO_FATAL_FAILURE(trace());
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("Where it ended"), QStringLiteral("written down in a plain note")));
    ASSERT_TRUE(waitUntil([&] { return test::showingTextWith(pid(app), QStringLiteral("alpha is written down")) != nullptr; }))
        << "the original record sheet shows the note's text";
    // The note lies inside the records root: the sheet offers to open it.
    EXPECT_TRUE(shown(app, MuseumL10n::format(MuseumL10n::Key::openFile, en), QStringLiteral("push button")));
    saveScreenshot(QStringLiteral("museum-live-original-record.png"));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return !test::showingTextWith(pid(app), QStringLiteral("alpha is written down")); }))
        << "Escape closes the original record sheet";

    // A record written while the page stays open joins beta's network at
    // the next refresh.
    writeNotes(QStringLiteral("Zeta"), { { QStringLiteral("Fresh idea"), QStringLiteral("beta shows up in a new record.") } });
    EXPECT_TRUE(shown(app, MuseumL10n::format(MuseumL10n::Key::fileNode, en) + QStringLiteral("Fresh idea")));
    test::saveQuietScreenshot(QStringLiteral("museum-live-new-record.png"));

    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000));
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().right(3000).toStdString();
}

TEST(VelmoraMuseumRun, OpensAndLeavesTheMuseumOnAPrivateX11Desktop)
{
    for (const char* tool : { "trayer", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    // Two walks of the real application over a library it indexes as it
    // opens: on a machine busy with builds they take minutes.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraMuseum.*"), 2, 240000);
}

} // namespace
} // namespace velmora
