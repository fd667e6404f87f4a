#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTextCursor>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

namespace velmora::test {

namespace {

// What a file holds and when it was last written.
struct FileState {
    QByteArray bytes;
    qint64 modifiedNs = 0;
    bool operator==(const FileState&) const = default;
};
using Tree = std::map<QString, FileState>;

Tree filesUnder(const QStringList& roots)
{
    Tree tree;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            struct stat st { };
            if (::stat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            tree[path] = { file.readAll(), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
        }
    }
    return tree;
}

QStringList changedPaths(const Tree& before, const Tree& after)
{
    QStringList changed;
    for (const auto& [path, state] : after) {
        const auto found = before.find(path);
        if (found == before.end())
            changed.append(QStringLiteral("new ") + path);
        else if (!(found->second == state))
            changed.append(QStringLiteral("changed ") + path);
    }
    for (const auto& [path, state] : before) {
        if (!after.contains(path))
            changed.append(QStringLiteral("gone ") + path);
    }
    return changed;
}

} // namespace

// The window with its home page over finished records that already have
// their Markdown files: a note is written and left, then a record is opened
// by one of the window's roads and left without an edit.
class WorkbenchOpeningRoadsTest : public WorkbenchViewTest {
protected:
    void showWithHome()
    {
        makeView();
        LongSessionWorkbenchView::HomeDependencies home;
        home.screen = &viewModel.screen();
        home.navigation = &navigation;
        home.commands = coordinator.get();
        home.clock = &clock;
        home.configuredFolderNames = [] { return std::optional<QStringList>(QStringList()); };
        home.isSessionEngineReady = [] { return true; };
        home.historyItem = [this](const QString& directory) {
            return Store::historyItem(directory, true, false, environment);
        };
        view->installHome(std::move(home));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
    }

    // Lets the open finish and the queued changes run.
    void settleOn(const QString& directory)
    {
        EXPECT_TRUE(waitUntil([&] {
            settle();
            return !viewModel.isOpeningHistoricalSession()
                && viewModel.activeSessionDirectory() == std::optional(directory);
        })) << directory.toStdString();
        settle();
    }
    void settleWrites()
    {
        submitter->waitUntilIdle();
        if (const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask()) {
            EXPECT_TRUE(waitUntil([&] { return load->isFinished(); }));
        }
        settle();
        submitter->waitUntilIdle();
    }

    // A finished record, published once through the window as a person
    // leaving it after a look would have it.
    Store publishedRecord(const QString& text)
    {
        Store store = finishedSession(text);
        navigation.setPage(WorkbenchPage::workspace);
        bindToView(store);
        settleWrites();
        view->state().update([](Fields& f) { f.structuredEditDraft = QStringLiteral("A tidy draft."); });
        EXPECT_TRUE(viewDrafts().persistCurrentSessionBeforeLeaving());
        settleWrites();
        return store;
    }

    // A new note typed into its editor, which keeps the keyboard; then the
    // back button pressed, or the note left on screen (a card of the list
    // beside it takes no focus when pressed).
    void writeNote(const QString& words, bool goBack)
    {
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        const std::optional<QString> before = viewModel.activeSessionDirectory();
        view->homeActions()->createManualNote(std::nullopt);
        // The note is made off the main thread; its editor takes the keys
        // once it is shown.
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<QString> shown = viewModel.activeSessionDirectory();
            return shown && shown != before && fields().manualNoteFocusDirectory == shown;
        }));
        settle();
        VelmoraMarkdownEditorView* editor = panel().editor();
        ASSERT_NE(editor, nullptr);
        editor->textEdit().setFocus();
        editor->textEdit().moveCursor(QTextCursor::End);
        QTest::keyClicks(&editor->textEdit(), words);
        settle();
        ASSERT_EQ(fields().rawEditDirectory, viewModel.activeSessionDirectory());
        if (!goBack) {
            ASSERT_TRUE(editor->textEdit().hasFocus());
            return;
        }
        Q_EMIT view->workspaceHeader()->backRequested();
        // The leave stores the note off the main thread before the page
        // changes.
        ASSERT_TRUE(waitUntil([&] { return !viewDrafts().isLeaving(); }));
        settleWrites();
        ASSERT_EQ(navigation.page(), WorkbenchPage::home);
    }

    Tree recordsAndSessions() const { return filesUnder({ recordsRoot(), base() }); }
};

TEST_F(WorkbenchOpeningRoadsTest, openingARecordByAnyRoadShowsItsOwnTextAndLeavingWithoutAnEditWritesNothing)
{
    storedDisplayMode = QStringLiteral("minimal");
    showWithHome();
    const Store first = publishedRecord(QStringLiteral("The first record's own transcript."));
    const Store second = publishedRecord(QStringLiteral("The second record's own transcript."));
    ASSERT_GE(markdownFiles().size(), 2);

    struct Road {
        const char* name;
        std::function<void(const Store&)> open;
        // Also taken while the note's editor holds the keyboard.
        bool fromTheNote = true;
    };
    const std::vector<Road> roads {
        { "a source in the idea museum",
            [&](const Store& store) {
                view->homeActions()->openRecordFromMuseum(QUrl::fromLocalFile(store.directory()));
            } },
        { "a card of the record list",
            [&](const Store& store) {
                // What a card does when it is pressed.
                ASSERT_TRUE(viewDrafts().persistCurrentSessionBeforeLeaving());
                coordinator->openHistoricalSessionFromHistoryCard(itemOf(store), true, true);
            } },
        { "an open that binds at once",
            [&](const Store& store) {
                ASSERT_TRUE(viewDrafts().persistCurrentSessionBeforeLeaving());
                navigation.setPage(WorkbenchPage::workspace);
                coordinator->openHistoricalSession(itemOf(store), true, true);
            } },
        { "the window shown again over the bound record",
            [&](const Store& store) {
                ASSERT_TRUE(viewDrafts().persistCurrentSessionBeforeLeaving());
                view->hide();
                settle();
                navigation.setPage(WorkbenchPage::workspace);
                coordinator->openHistoricalSession(itemOf(store), true, true);
                view->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            },
            false },
    };
    int n = 0;
    for (const Road& road : roads) {
        for (const bool goBack : { true, false }) {
            if (!goBack && !road.fromTheNote)
                continue;
            const Store& store = n % 2 ? first : second;
            SCOPED_TRACE(std::string(road.name)
                + (goBack ? ", the note left by the back button" : ", the note on screen"));
            const QString words = QStringLiteral(" A note typed before the road %1.").arg(++n);
            ASSERT_NO_FATAL_FAILURE(writeNote(words, goBack));
            if (!goBack) {
                // The note is kept as a card's press keeps it, before the road.
                ASSERT_TRUE(viewDrafts().persistCurrentSessionBeforeLeaving());
                settleWrites();
            }
            const Tree before = recordsAndSessions();

            road.open(store);
            settleOn(store.directory());

            // The record's own text, never the note's.
            EXPECT_EQ(fields().rawEditDirectory, store.directory());
            EXPECT_FALSE(fields().rawEditDraft.contains(QStringLiteral("A note typed")));
            EXPECT_TRUE(fields().rawEditDraft.contains(QStringLiteral("record's own transcript")));
            EXPECT_EQ(fields().rawEditDraft, fields().rawEditBaseline);
            EXPECT_FALSE(fields().editorOwnsWorkingDraft);
            settleWrites();
            EXPECT_EQ(changedPaths(before, recordsAndSessions()), QStringList()) << "on opening";

            Q_EMIT view->workspaceHeader()->backRequested();
            settleWrites();
            EXPECT_EQ(changedPaths(before, recordsAndSessions()), QStringList()) << "after leaving";
        }
    }
}

// A read-back of the note (a pass, the museum's backfill) that comes while a
// record opened from the museum is still on its way never shows the note
// again in its place: the record opens.
TEST_F(WorkbenchOpeningRoadsTest, aReadBackOfTheRecordLeftNeverTakesThePlaceOfTheOneOpening)
{
    storedDisplayMode = QStringLiteral("minimal");
    showWithHome();
    const Store store = publishedRecord(QStringLiteral("The record's own transcript."));
    ASSERT_NO_FATAL_FAILURE(writeNote(QStringLiteral(" A note typed first."), true));
    const std::optional<QString> note = viewModel.activeSessionDirectory();
    ASSERT_TRUE(note && *note != store.directory());

    view->homeActions()->openRecordFromMuseum(QUrl::fromLocalFile(store.directory()));
    ASSERT_TRUE(viewModel.isOpeningHistoricalSession());
    coordinator->refreshRecordPresentationIfDisplayed(*note);
    settleOn(store.directory());
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_TRUE(fields().rawEditDraft.contains(QStringLiteral("record's own transcript")))
        << fields().rawEditDraft.toStdString();
}

} // namespace velmora::test
