/*
 * Drives the seed sheet, the chain materials picked from it and the original-record sheet of a
 * real page built by the shared fixture. A test prepares its state first (the saved archive, the
 * scripted sources or the file operations), then calls makePage and waitLoaded, and acts on the
 * page directly. Results are read back from the page, from the chain coordinator and from what the
 * fixture's callbacks recorded. Opening and closing sheets partly happens on a later event turn,
 * so settle() stands between an action and a check that depends on that turn. Tests that start a
 * run wait for it to end before they finish.
 */
#include "MuseumPageTestSupport.h"

#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainArchive.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class MuseumPageSeedTest : public MuseumPageTest {
protected:
    // Saves a chain and a history check for the seed of r1 before the
    // coordinator opens its archive.
    void saveResults(const MuseumSeedRequest& request)
    {
        // The archive has to be on disk before makePage(), because the fixture creates the
        // coordinator there and hands it this path. Both keys are built from the seed and its
        // source and not from the action, so one call with the chain request also covers a history
        // request for the same seed.
        MuseumThinkingChainArchive archive;
        MuseumThinkingChainResult chain;
        chain.promptVersion = MuseumThinkingChainCoordinator::kPromptVersion;
        chain.createdAt = utc(2026, 2, 1, 9);
        archive.chains[MuseumThinkingChainCoordinator::seedKey(request.seed, request.source)] = chain;
        MuseumHistoryConflictResult history;
        // The history entry carries the plain seed key inside it, while the map files it under
        // historyKey. The two are separate keys for the same seed.
        history.seedKey = MuseumThinkingChainCoordinator::seedKey(request.seed, request.source);
        history.seedPoint = request.seed.point;
        history.createdAt = utc(2026, 2, 1, 9);
        archive.histories[MuseumThinkingChainCoordinator::historyKey(request.seed, request.source)] = history;
        // The file name must match the archivePath set in makeChains(), or the coordinator would
        // start without these results. A failed assertion here leaves this helper but does not
        // stop the calling test by itself.
        ASSERT_TRUE(archive.save(museumFolder() + QStringLiteral("/thinking-chains-v1.json")));
    }
};

TEST_F(MuseumPageSeedTest, SavedResultsAnswerARequestUntilItIsRunAgain)
{
    // Both requests come from the same source and seed point and differ in their action, so the
    // single saveResults() call below answers both.
    const MuseumSeedRequest chain = seedRequest(MuseumSeedAction::chain);
    const MuseumSeedRequest history = seedRequest(MuseumSeedAction::history);
    saveResults(chain);
    makePage();
    waitLoaded();
    for (const MuseumSeedRequest& request : { chain, history }) {
        page->presentSeedRequest(request);
        ASSERT_TRUE(page->seedSheet());
        EXPECT_EQ(page->seedRequest(), request);
        // Nothing running and no request at the language model together show that the saved result
        // was used: a run that had already finished would still have left a request in the
        // scripted model.
        EXPECT_TRUE(page->chainCoordinator().running().empty()) << request.id().toStdString();
        EXPECT_TRUE(llm->requests.isEmpty()) << request.id().toStdString();
        EXPECT_TRUE(page->seedSheetDialog()->isVisible());
        EXPECT_EQ(page->seedSheetDialog()->windowModality(), Qt::WindowModal);
    }
    // The sheet's run button runs the chain again.
    page->startSeedRequest(chain, true);
    // The run key is expected as soon as startSeedRequest returns, with no event turn in between.
    // Passing true starts a run even though a saved chain exists for this seed.
    EXPECT_TRUE(page->chainCoordinator().running().contains(chain.runKey()));
    // The run is awaited so that it does not outlast the page and coordinator that the fixture
    // tears down.
    ASSERT_TRUE(waitUntil([&] { return !page->chainCoordinator().running().contains(chain.runKey()); }));
}

TEST_F(MuseumPageSeedTest, ARequestDuringLiveCaptureIsPausedAndALaterOneRuns)
{
    makePage();
    waitLoaded();
    const MuseumSeedRequest request = seedRequest(MuseumSeedAction::chain);
    // The page asks for this flag through a callback each time, so flipping it after makePage()
    // takes effect without building a new page.
    live = true;
    page->presentSeedRequest(request);
    // This has to be an assertion that ends the test, because the next line looks the same key up
    // with at().
    ASSERT_TRUE(page->chainCoordinator().failures().contains(request.runKey()));
    EXPECT_EQ(page->chainCoordinator().failures().at(request.runKey()).key, MuseumL10n::Key::chainPaused);
    EXPECT_FALSE(page->chainCoordinator().running().contains(request.runKey()));
    live = false;
    // No archive was saved in this test, so a start without forcing a rerun still has to run.
    // Starting it also clears the paused failure recorded above, which the next check relies on.
    page->startSeedRequest(request, false);
    EXPECT_FALSE(page->chainCoordinator().failures().contains(request.runKey()));
    EXPECT_TRUE(page->chainCoordinator().running().contains(request.runKey()));
    ASSERT_TRUE(waitUntil([&] { return !page->chainCoordinator().running().contains(request.runKey()); }));
}

// Walks one page through each way a picked material can be answered: a card in the open panel, no
// record at all, a session directory, a record sheet, or the material's own text. The steps build
// on each other, since openedRecords is not cleared and each sheet is rejected before the next
// pick.
TEST_F(MuseumPageSeedTest, PickingAChainMaterialShowsWhereItCameFrom)
{
    // r3 lies outside the folder filter; r2 is a long session; r4 is a
    // Markdown record without a session.
    scripted.sources[2].folder = QStringLiteral("Work");
    // The sources are changed before makePage() so that the page's first refresh already delivers
    // them.
    scripted.sources[1].sessionDirectory = QUrl::fromLocalFile(base() + QStringLiteral("/session-r2"));
    MuseumSource markdown = record("r4", "alpha once more.");
    markdown.fileURL = QUrl::fromLocalFile(recordsRoot() + QStringLiteral("/r4.md"));
    scripted.sources.push_back(markdown);
    makePage();
    waitLoaded();
    page->model().setSelectedFolders(MuseumStringSet { QStringLiteral("Ideas") });
    // Changing the folder filter rearranges the graph. openReading() selects the node k:beta, so
    // the new graph must be in place first.
    ASSERT_TRUE(waitUntil([&] { return !page->model().arranging() && !page->model().graph().nodes.isEmpty(); }));
    openReading(QStringLiteral("beta"));
    // r4 adds no card here, because its text does not contain "beta".
    ASSERT_EQ(page->model().readingCards().size(), 2);
    const MuseumSeedRequest request = seedRequest(MuseumSeedAction::chain);

    // A card in the open panel: focused and scrolled to, nothing opens.
    page->presentSeedRequest(request);
    // Read after the sheet is presented, so the difference of one below belongs to the pick alone.
    const int revision = page->model().readingScrollRevision();
    page->selectChainMaterial(material(QStringLiteral("r1")));
    EXPECT_FALSE(page->seedRequest());
    EXPECT_FALSE(page->seedSheet());
    EXPECT_EQ(page->model().readingRecordID(), QStringLiteral("r1"));
    EXPECT_EQ(page->model().readingScrollRevision(), revision + 1);
    // A sheet may come a turn later, as the r3 case below shows, so the two checks that nothing
    // opened mean something only after the queue has drained.
    settle();
    EXPECT_FALSE(page->originalRecordSheet());
    EXPECT_TRUE(openedRecords.isEmpty());

    // A vanished record only closes the seed sheet.
    page->presentSeedRequest(request);
    page->selectChainMaterial(material(QStringLiteral("gone")));
    settle();
    EXPECT_FALSE(page->seedSheet());
    EXPECT_FALSE(page->originalRecordSheet());

    // A long session from the seed sheet opens in the workbench at once.
    page->model().closeReading();
    // With the reading closed, no card can take the focus, so the pick has to open the record
    // itself.
    settle();
    page->presentSeedRequest(request);
    page->selectChainMaterial(material(QStringLiteral("r2")));
    // Checked before settle(): the session directory reaches onOpenRecord within the call, unlike
    // the deferred record sheet of the next case.
    EXPECT_EQ(openedRecords, (QList<QUrl> { QUrl::fromLocalFile(base() + QStringLiteral("/session-r2")) }));
    settle();
    EXPECT_FALSE(page->originalRecordSheet());

    // A record outside the filter, from the seed sheet: its sheet comes on
    // the next turn, after the seed sheet is gone.
    page->presentSeedRequest(request);
    page->selectChainMaterial(material(QStringLiteral("r3")));
    EXPECT_FALSE(page->originalRecordSheet()) << "deferred";
    settle();
    ASSERT_TRUE(page->originalRecordSheet());
    EXPECT_EQ(page->originalRecordSheetSource()->id, QStringLiteral("r3"));
    // Rejecting the sheet and draining events clears both the sheet and its source, which leaves a
    // fresh start for the next pick.
    page->originalRecordSheet()->reject();
    settle();
    EXPECT_FALSE(page->originalRecordSheetSource());

    // From the topic chain (no seed sheet) a record without a session opens at once.
    page->selectChainMaterial(material(QStringLiteral("r4")));
    ASSERT_TRUE(page->originalRecordSheet());
    EXPECT_EQ(page->originalRecordSheetSource()->id, QStringLiteral("r4"));
    page->originalRecordSheet()->reject();
    settle();

    // A short dictation shows its quote under "Short dictation".
    page->presentSeedRequest(request);
    // The quote is given together with the material's text, and the sheet is expected to show the
    // quote. No file button is offered, as there is no record file behind it.
    page->selectChainMaterial(
        material(QStringLiteral("short-1"), MuseumChainMaterial::Kind::shortRecording, QStringLiteral("the quote")));
    settle();
    ASSERT_TRUE(page->originalRecordSheet());
    EXPECT_EQ(page->originalRecordSheet()->titleLabel()->text(), QStringLiteral("Short dictation"));
    EXPECT_EQ(page->originalRecordSheet()->textView()->toPlainText(), QStringLiteral("the quote"));
    EXPECT_FALSE(page->originalRecordSheet()->openFileButton());
    page->originalRecordSheet()->reject();
    settle();
    // No seed sheet is open this time, so the sheet is there without a settle(). The material has
    // no quote, and its text is shown instead.
    page->selectChainMaterial(material(QStringLiteral("short-2"), MuseumChainMaterial::Kind::shortRecording));
    ASSERT_TRUE(page->originalRecordSheet());
    EXPECT_EQ(page->originalRecordSheet()->textView()->toPlainText(), QStringLiteral("What the material says."));
    // Still the one entry from the r2 step: none of the later picks went to the workbench.
    EXPECT_EQ(openedRecords.size(), 1);
}

// Runs a table of records through the sheet and checks which buttons, title and meta line each one
// gets. The file operations are replaced, so clicking the button records a path instead of
// launching a program.
TEST_F(MuseumPageSeedTest, TheOriginalRecordSheetOffersOnlyWhatTheRecordAllows)
{
    QStringList opened;
    PageOptions options;
    // The opener decides by suffix here: "/records/a.md" passes and "/records/a.sh" does not,
    // which separates having a file from being allowed to open it.
    options.operations.canOpenFile = [](const QString& path) { return path.endsWith(QStringLiteral(".md")); };
    options.operations.openFile = [&](const QString& path) { opened.push_back(path); };
    makePage(options);
    waitLoaded();

    // An empty file means the record gets no fileURL at all. The meta member is a prefix of the
    // expected line, not the whole of it, because the date follows the folder.
    struct Case {
        const char* name;
        bool raw;
        std::optional<QString> file;
        bool usesDefaultTitle;
        QString folder;
        bool extract;
        bool openFile;
        QString title;
        QString meta;
    } cases[] {
        { "organised note with a file", false, "/records/a.md", false, "Ideas", false, true, "Notes", "Ideas  ·  " },
        { "raw transcript without a file", true, {}, false, "Ideas", true, false, "Notes", "Ideas  ·  " },
        { "a file the opener refuses", false, "/records/a.sh", false, "", false, false, "Notes", "" },
        { "default title", false, {}, true, "", false, false, "Recording", "" },
    };
    for (const Case& test : cases) {
        MuseumSource source = record("x1", "line one\nline two");
        source.title = QStringLiteral("Notes");
        source.isUnorganizedRawTranscript = test.raw;
        if (test.file)
            source.fileURL = QUrl::fromLocalFile(*test.file);
        // The title stays "Notes" in every row, so the last row shows that this flag outranks a
        // stored title and yields "Recording".
        source.usesDefaultTitle = test.usesDefaultTitle;
        source.folder = test.folder;
        page->openSource(source);
        MuseumOriginalRecordSheet* sheet = page->originalRecordSheet();
        ASSERT_TRUE(sheet) << test.name;
        EXPECT_EQ(sheet->extractButton() != nullptr, test.extract) << test.name;
        EXPECT_EQ(sheet->openFileButton() != nullptr, test.openFile) << test.name;
        EXPECT_EQ(sheet->titleLabel()->text(), test.title) << test.name;
        EXPECT_TRUE(sheet->metaLabel()->text().startsWith(test.meta)) << test.name;
        // startsWith("") is true for any text, so in the rows without a folder this check is what
        // proves that a date is shown.
        EXPECT_FALSE(sheet->metaLabel()->text().isEmpty()) << test.name;
        EXPECT_TRUE(sheet->textView()->isReadOnly());
        EXPECT_EQ(sheet->textView()->toPlainText(), source.text);
        if (test.openFile) {
            sheet->openFileButton()->click();
            // One row of the table has openFile set, so the list holds exactly one path although
            // it is not cleared between rows.
            EXPECT_EQ(opened, QStringList { *test.file });
        }
        // Escape closes the sheet.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The event is delivered straight to the sheet, so the test does not depend on which
        // window has the keyboard focus. The sheet pointer is not used again after this, since
        // closing may delete it.
        QApplication::sendEvent(sheet, &escape);
        settle();
        EXPECT_FALSE(page->originalRecordSheet()) << test.name;
        EXPECT_FALSE(page->originalRecordSheetSource()) << test.name;
    }
    // A meta line without a folder is the date alone.
    MuseumReadingDates dates;
    // The empty last argument is the folder, so the line has no "folder  ·  " part and equals the
    // short date.
    MuseumSource plain = record("x2", "text", utc(2026, 2, 3, 9), QString());
    EXPECT_EQ(MuseumOriginalRecordSheet::metaLine(plain, AppLanguage::en, dates),
        dates.formattedShortDate(plain.date, false, AppLanguage::en));
    plain.usesDefaultTitle = true;
    EXPECT_EQ(MuseumOriginalRecordSheet::displayTitle(plain, AppLanguage::zhCN), QStringLiteral("录音"));
    EXPECT_EQ(MuseumOriginalRecordSheet::displayTitle(plain, AppLanguage::zhTW), QStringLiteral("錄音"));
}

TEST_F(MuseumPageSeedTest, ExtractingFromTheSheetShowsItAsRunning)
{
    makePage();
    waitLoaded();
    MuseumSource raw = record("raw1", "a long raw transcript");
    raw.isUnorganizedRawTranscript = true;
    page->showOriginalRecord(raw);
    MuseumOriginalRecordSheet* sheet = page->originalRecordSheet();
    ASSERT_TRUE(sheet && sheet->extractButton());
    // isVisibleTo(sheet) asks whether the button would show if the sheet did, so the result does
    // not depend on the sheet being on screen.
    EXPECT_TRUE(sheet->extractButton()->isVisibleTo(sheet));
    // Button and spinner swap places: while extracting, the spinner shows and the button is
    // hidden. Setting it back to false below brings the button back before it is clicked.
    sheet->setExtracting(true);
    EXPECT_FALSE(sheet->extractButton()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->extractSpinner()->isVisibleTo(sheet));
    sheet->setExtracting(false);
    // Extraction goes to the backfill coordinator, bound first.
    sheet->extractButton()->click();
    EXPECT_TRUE(page->model().isBoundToBackfill());
    // The extraction runs on the fixture's coordinator, so it is awaited before teardown.
    ASSERT_TRUE(waitUntil([&] { return !coordinator.isExtracting(); }));
}

} // namespace
} // namespace velmora::test
