#include "VelmoraTrovik/workbench/WorkbenchOutsideEditTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

namespace {

// How the person gets out of a lasting refusal of their words.
enum class WayOut {
    // The page's button: their title and words go into a new record.
    saveCopy,
    // The page's button: the record takes the file's version, their words
    // kept in a recovery copy.
    takeFileVersion,
    // They paste the file's transcript into the editor and type on.
    ownMerge,
    // They make the editor exactly the file's transcript, then type a word.
    editorMadeEqual,
};

struct RefusalWayOut {
    std::string name;
    OutsideSave save;
    int saves;
    WayOut way;
    bool restart;
};

// Every kind of outside save (and typing through three of them) with every
// way out, each after a reopen and after a restart.
std::vector<RefusalWayOut> refusalWayOuts()
{
    struct Road {
        const char* name;
        OutsideSave save;
        int saves;
    };
    const Road roads[] { { "inPlace", OutsideSave::inPlace, 1 }, { "byRename", OutsideSave::byRename, 1 },
        { "swapFile", OutsideSave::swapFile, 1 }, { "crlf", OutsideSave::crlf, 1 },
        { "typedThroughThreeSaves", OutsideSave::inPlace, 3 } };
    const std::pair<const char*, WayOut> ways[] { { "saveCopy", WayOut::saveCopy },
        { "takeFile", WayOut::takeFileVersion }, { "ownMerge", WayOut::ownMerge },
        { "madeEqual", WayOut::editorMadeEqual } };
    std::vector<RefusalWayOut> rows;
    for (const Road& road : roads) {
        for (const auto& [way, wayOut] : ways) {
            for (const bool restart : { false, true }) {
                rows.push_back({ std::string(road.name) + '_' + way + (restart ? "_restarted" : "_reopened"),
                    road.save, road.saves, wayOut, restart });
            }
        }
    }
    return rows;
}

std::string refusalWayOutName(const ::testing::TestParamInfo<RefusalWayOut>& info)
{
    return info.param.name;
}

} // namespace

// The person types into a record while another program saves its
// transcript (each way an editor saves), goes home and opens the record
// again, or the application starts again in between. The page shows both
// versions, the person's words in the editor and the file's beside them,
// says the library's conflict, and offers the ways out; each way out gets
// the person's words into a record at once, ends the refusal, and the next
// edit saves as any other. One recovery copy is left per file version that
// turned the words down, however often the record was left or opened.
class WorkbenchRefusalWayOutTest : public WorkbenchRefusedSaveTest,
                                   public ::testing::WithParamInterface<RefusalWayOut> {
protected:
    // The recovery copies kept of the session's record, each a folder with
    // its receipt.
    static QStringList recoveryCopies(const Store& store)
    {
        const std::optional<QString> root = RecordConflictRecovery::defaultDirectory();
        if (!root)
            return {};
        const QString id = QFileInfo(store.directory()).fileName();
        QStringList folders;
        QDirIterator receipts(
            *root, { QStringLiteral("receipt.json") }, QDir::Files, QDirIterator::Subdirectories);
        while (receipts.hasNext()) {
            const QString receipt = receipts.next();
            const QJsonObject object = QJsonDocument::fromJson(fileText(receipt).toUtf8()).object();
            if (object[QStringLiteral("recordID")].toString().compare(id, Qt::CaseInsensitive) == 0)
                folders.append(QFileInfo(receipt).path());
        }
        return folders;
    }
    static bool folderHolds(const QString& folder, const QString& words)
    {
        QDirIterator copies(folder, QDir::Files);
        while (copies.hasNext()) {
            if (fileText(copies.next()).contains(words))
                return true;
        }
        return false;
    }
    // The session folders of the sessions folder other than `known`.
    QStringList otherSessions(const QStringList& known) const
    {
        QStringList found;
        for (const QString& name : QDir(base()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString path = CanonicalPath::standardized(QDir(base()).filePath(name));
            if (!known.contains(path))
                found.append(path);
        }
        return found;
    }
    // Until the way out asked on the page has run and its writes are done.
    void waitForTheWayOut()
    {
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return !fields().resolvingRefusal && !viewDrafts().isLeaving() && !fields().refusingFileVersion;
        }));
        submitter->waitUntilIdle();
        settle();
    }
};

TEST_P(WorkbenchRefusalWayOutTest, aRefusedRecordShowsBothVersionsAndEachWayOutSavesThePersonsWords)
{
    const RefusalWayOut& c = GetParam();
    showWithRefusalsTold();
    const QString conflict = Error(RecordLibraryError::conflict()).message(settings->appLanguage());
    const Store store = meetingWithInsights();
    QString record;
    ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
    readRecordsBackOnTheWaysIn();
    openInView(store);
    view->state().update([](Fields& f) { f.rawEditorFocused = true; });
    settle();
    QStringList typed;
    for (int n = 1; n <= c.saves; ++n) {
        test::owners(viewModel).transcript().editErrorCleared();
        typed.append(QStringLiteral(" Typedword%1.").arg(n));
        typeInView(fields().rawEditDraft + typed.last());
        QString text = fileText(record);
        text.insert(
            text.indexOf(QStringLiteral("We agreed")), QStringLiteral("Outside paragraph %1.\n\n").arg(n));
        ASSERT_NO_FATAL_FAILURE(saveOutside(record, text, c.save));
        ASSERT_NO_FATAL_FAILURE(waitUntilThePageSays(conflict));
        // The page may say the conflict again for the version before this
        // one (the typed words checked against it): the next outside save
        // waits until this version has turned the words down too, so that
        // it does not land over it unseen within the watch's pause.
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return recoveryCopies(store).size() >= n;
        })) << "outside save " << n << " turned no words down";
    }
    const QString outside = fileText(record);
    ASSERT_NO_FATAL_FAILURE(backToHome());
    if (c.restart) {
        ASSERT_NO_FATAL_FAILURE(restart());
    }
    openFromCard(store);

    // Both versions on the page: the person's words in the editor, the
    // file's transcript beside them; the library's conflict said.
    for (const QString& word : std::as_const(typed))
        ASSERT_TRUE(fields().rawEditDraft.contains(word)) << fields().rawEditDraft.toStdString();
    EXPECT_EQ(viewModel.rawEditError(), std::optional(conflict));
    EXPECT_EQ(cardNotice(store), std::optional(conflict));
    ASSERT_TRUE(fields().refusingFileVersion) << "the page does not show the file's version";
    const QString fileTranscript = fields().refusingFileVersion->rawText;
    EXPECT_TRUE(panel().refusingFileVersion()->isVisibleTo(&panel()));
    EXPECT_EQ(panel().refusingFileText()->toPlainText(), fileTranscript);
    EXPECT_FALSE(panel().refusingFileTitle()->isVisibleTo(&panel())) << "the titles are the same";
    for (int n = 1; n <= c.saves; ++n)
        EXPECT_TRUE(fileTranscript.contains(QStringLiteral("Outside paragraph %1.").arg(n)))
            << fileTranscript.toStdString();
    EXPECT_FALSE(fileTranscript.contains(QStringLiteral("Typedword")));
    // One copy per file version that turned the words down, not one per
    // leave, open or restart.
    EXPECT_EQ(recoveryCopies(store).size(), c.saves);
    EXPECT_EQ(fileText(record), outside) << "opening wrote the file";

    // The sessions there are before a way out is taken.
    const QStringList known = otherSessions({});
    const QString words = fields().rawEditDraft;
    // Where the person's words end up: the record itself, or a new one.
    QString wordsRecord = record;
    switch (c.way) {
    case WayOut::saveCopy: {
        panel().saveWordsAsCopyButton()->click();
        ASSERT_NO_FATAL_FAILURE(waitForTheWayOut());
        const QStringList copies = otherSessions(known);
        ASSERT_EQ(copies.size(), 1) << "no new record";
        const Store copy = storeAt(copies.first());
        EXPECT_EQ(loaded(copy).displayTitle, std::optional(QStringLiteral("Release planning")));
        wordsRecord = recordOf(copy);
        EXPECT_TRUE(QFileInfo::exists(wordsRecord)) << "the copy has no record";
        // Listed on home.
        EXPECT_TRUE(waitUntil([&] {
            settle();
            const auto& rows = viewModel.history().historyItems();
            return std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
                return CanonicalPath::standardized(row.directory) == copies.first();
            });
        })) << "the copy is not listed";
        const auto& rows = viewModel.history().historyItems();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
            return CanonicalPath::standardized(row.directory) == copies.first();
        })) << "the copy is not listed";
        EXPECT_EQ(viewModel.rawEditError(),
            std::optional(LongSessionRecordTexts::wordsSavedAsCopy(
                settings->appLanguage(), QStringLiteral("Release planning"))));
        break;
    }
    case WayOut::takeFileVersion: {
        panel().takeFileVersionButton()->click();
        ASSERT_NO_FATAL_FAILURE(waitForTheWayOut());
        // The words are in the copy the page names.
        const QStringList copies = recoveryCopies(store);
        ASSERT_FALSE(copies.isEmpty());
        const QString kept = copies.last();
        bool said = false;
        for (const QString& folder : copies) {
            if (viewModel.rawEditError()
                == std::optional(LongSessionRecordTexts::typedWordsKeptIn(settings->appLanguage(), folder)))
                said = folderHolds(folder, typed.join(QString()).trimmed());
        }
        EXPECT_TRUE(said) << viewModel.rawEditError().value_or(QString()).toStdString() << " "
                          << kept.toStdString();
        wordsRecord.clear();
        break;
    }
    case WayOut::ownMerge:
        typeInView(fileTranscript + typed.join(QString()));
        ASSERT_NO_FATAL_FAILURE(backToHome());
        break;
    case WayOut::editorMadeEqual:
        typeInView(fileTranscript);
        typeInView(fields().rawEditDraft + QStringLiteral(" Mergedword."));
        typed = { QStringLiteral(" Mergedword.") };
        ASSERT_NO_FATAL_FAILURE(backToHome());
        break;
    }
    // The person's words are in a record; the other program's too; the
    // refusal is over on the card and no copy was added.
    if (!wordsRecord.isEmpty()) {
        const QString saved = fileText(wordsRecord);
        for (const QString& word : std::as_const(typed))
            EXPECT_TRUE(saved.contains(word.trimmed())) << saved.toStdString();
    }
    const QString now = fileText(record);
    for (int n = 1; n <= c.saves; ++n)
        EXPECT_TRUE(now.contains(QStringLiteral("Outside paragraph %1.").arg(n))) << now.toStdString();
    EXPECT_EQ(cardNotice(store), std::nullopt) << "the card still says it";
    EXPECT_FALSE(fields().refusingFileVersion);
    EXPECT_EQ(recoveryCopies(store).size(), c.saves) << "another copy was kept";

    // The next edit saves as any other.
    openFromCard(store);
    EXPECT_FALSE(fields().refusingFileVersion);
    EXPECT_NE(viewModel.rawEditError(), std::optional(conflict));
    typeInView(fields().rawEditDraft + QStringLiteral(" Afterword."));
    ASSERT_NO_FATAL_FAILURE(backToHome());
    EXPECT_TRUE(fileText(record).contains(QStringLiteral("Afterword."))) << fileText(record).toStdString();
    EXPECT_EQ(cardNotice(store), std::nullopt);
    EXPECT_EQ(recoveryCopies(store).size(), c.saves);
}

INSTANTIATE_TEST_SUITE_P(Roads, WorkbenchRefusalWayOutTest, ::testing::ValuesIn(refusalWayOuts()),
    refusalWayOutName);

} // namespace velmora::test
