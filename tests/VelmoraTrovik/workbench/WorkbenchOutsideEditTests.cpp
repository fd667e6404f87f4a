#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "VelmoraTrovik/workbench/LongSessionRecordPage.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryRules.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordConflictRecovery.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/UnprivilegedRun.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/UniqueFd.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

const QString kTranscript = QStringLiteral("We agreed to ship the first version on Wednesday.\n"
                                           "The budget review moves to the end of the month.");
const QString kOutside = QStringLiteral("A paragraph another program wrote.");

// Another program's save of `path`: the text replaced in place, or written
// beside it and renamed over it.
void editOutside(const QString& path, bool byRename, const QString& paragraph = kOutside,
    const QString& from = QStringLiteral("end of the month"),
    const QString& to = QStringLiteral("first of next month"))
{
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    const qsizetype transcript = text.indexOf(QStringLiteral("We agreed"));
    ASSERT_GE(transcript, 0) << text.toStdString();
    text.insert(transcript, paragraph + QStringLiteral("\n\n"));
    text.replace(from, to);
    // Another second on the clock, as an editor's save would have.
    QThread::msleep(20);
    const QString target = byRename ? path + QStringLiteral(".tmp") : path;
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text.toUtf8());
    out.close();
    if (byRename) {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(target, path));
    }
}

// How a file system turns down the save of a record, and how the person
// puts it right; `stem` begins the archive's message for it.
struct RefusedSave {
    std::function<void(const QString& record)> refuse;
    std::function<void(const QString& record)> restore;
    QString stem;
};

// Set for the child that mounts a small file system over the records root.
const char* const kSmallRootVariable = "VELMORA_WORKBENCH_SMALL_ROOT";

} // namespace

// A finished session with a summary and insights, its record written by the
// window; another program then edits the record's transcript.
class WorkbenchOutsideEditTest : public WorkbenchViewTest {
protected:
    // What a record shows reaches the store through the real archive.
    WorkbenchOutsideEditTest() { this->StoreTest::records.delegate = &presentation; }
    ~WorkbenchOutsideEditTest() override { this->StoreTest::records.delegate = nullptr; }

    Store meetingWithInsights()
    {
        Store store = finishedSession(kTranscript);
        const auto updated = store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
            LongSessionInsightItem item;
            item.seq = 1;
            item.point = QStringLiteral("Ship on Wednesday");
            item.detail = QStringLiteral("The first version goes out on Wednesday.");
            item.createdAt = utc(2026, 1, 2, 3, 20);
            // As the insights of a record read back from its file are kept.
            item.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
            LongSessionInsightState state;
            state.version = 6;
            state.enabled = true;
            state.phase = QStringLiteral("completed");
            state.finalNotesGenerated = true;
            state.digestedCharCount = kTranscript.size();
            state.items = { item };
            state.finalItems = QList<LongSessionInsightItem> { item };
            state.summary = QStringLiteral("The release date and the budget review were settled.");
            state.promptPurpose = LongSessionPromptPurpose::meeting;
            state.promptPurposeSelectedByUser = true;
            state.updatedAt = utc(2026, 1, 2, 3, 20);
            m.insights = state;
            m.displayTitle = QStringLiteral("Release planning");
            return Store::ManifestChange::write;
        });
        EXPECT_TRUE(updated) << updated.error().message(AppLanguage::en).toStdString();
        return store;
    }

    void openInView(const Store& store)
    {
        navigation.setPage(WorkbenchPage::workspace);
        coordinator->openHistoricalSession(itemOf(store), true, true);
        // The record's insights come up after its text.
        EXPECT_TRUE(waitUntil([&] {
            settle();
            return !viewModel.insights().displayedInsightItems().isEmpty();
        }));
        settle();
    }
    void leave()
    {
        ASSERT_TRUE(viewDrafts().persistCurrentSessionBeforeLeaving());
        submitter->waitUntilIdle();
        navigation.setPage(WorkbenchPage::home);
        settle();
    }
    void reconcile()
    {
        LongSessionRecordArchive::reconcileArchivedDocuments(std::nullopt, base(), true, records, false);
    }
    const LongSessionRecordArchive::LongSessionRecordArchivePresentation presentation { drive,
        Calendar(clock, QTimeZone::utc(), QStringLiteral("en_US")) };
    QString recordOf(const Store& store) const
    {
        const auto state = LongSessionRecordArchive::loadState(store.directory());
        return state ? state->filePath : QString();
    }
    // Another process writes `text` over `record`: `cat` into the file
    // itself, or `mv` of a file beside it.
    static void saveByAnotherProgram(const QString& record, const QString& text, bool byRename)
    {
        const QString beside = record + QStringLiteral(".saving");
        QFile out(beside);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        out.close();
        QProcess program;
        if (byRename)
            program.start(QStringLiteral("mv"), { beside, record });
        else
            program.start(QStringLiteral("sh"),
                { QStringLiteral("-c"), QStringLiteral("cat \"$1\" > \"$2\" && rm \"$1\""),
                    QStringLiteral("sh"), beside, record });
        ASSERT_TRUE(program.waitForFinished(10000));
        ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
    // A save the file system refuses while the person types, put right.
    void expectSaidUntilItGoesThrough(const RefusedSave& refusal);
    // Opens the session and leaves it after a small change to the AI draft,
    // which writes its record; `record` is the record's file.
    void writeRecordByLeaving(const Store& store, QString& record)
    {
        openInView(store);
        view->state().update([](Fields& f) { f.structuredEditDraft = QStringLiteral("A tidy draft."); });
        ASSERT_NO_FATAL_FAILURE(leave());
        record = recordOf(store);
        ASSERT_TRUE(QFileInfo::exists(record)) << record.toStdString();
    }
    // Lets the watch's wait run out on the fixture's clock.
    void pump()
    {
        clock.advance(std::chrono::milliseconds(500));
        settle();
    }
};

struct OutsideEditRoad {
    const char* name;
    bool openWhileEdited;
    bool byRename;
};

class WorkbenchOutsideEditRoadTest : public WorkbenchOutsideEditTest,
                                     public ::testing::WithParamInterface<OutsideEditRoad> { };

TEST_P(WorkbenchOutsideEditRoadTest, anOutsideEditIsReadBackShownAndKeptWithTheSectionsNobodyTouched)
{
    const OutsideEditRoad& c = GetParam();
    shownView();
    const Store store = meetingWithInsights();
    openInView(store);
    // The person looks and leaves after a small change to the AI draft,
    // which writes the record.
    view->state().update([](Fields& f) { f.structuredEditDraft = QStringLiteral("A tidy draft."); });
    ASSERT_NO_FATAL_FAILURE(leave());
    const QString record = recordOf(store);
    ASSERT_TRUE(QFileInfo::exists(record)) << record.toStdString();
    ASSERT_TRUE(fileText(record).contains(QStringLiteral("The release date and the budget review")))
        << fileText(record).toStdString();

    if (c.openWhileEdited)
        openInView(store);
    ASSERT_NO_FATAL_FAILURE(editOutside(record, c.byRename));
    if (c.openWhileEdited) {
        ASSERT_NO_FATAL_FAILURE(leave());
    }
    reconcile();

    // Read back: the outside text is in the record and nothing else of it
    // went.
    const QString merged = fileText(record);
    EXPECT_TRUE(merged.contains(kOutside)) << merged.toStdString();
    EXPECT_TRUE(merged.contains(QStringLiteral("first of next month")));
    EXPECT_TRUE(merged.contains(QStringLiteral("The release date and the budget review")))
        << merged.toStdString();
    EXPECT_TRUE(merged.contains(QStringLiteral("Ship on Wednesday"))) << merged.toStdString();
    EXPECT_TRUE(merged.contains(QStringLiteral("A tidy draft."))) << merged.toStdString();

    // Opened again, the window shows it as the other program laid it out;
    // a word typed goes on top of it.
    openInView(store);
    EXPECT_TRUE(fields().rawEditDraft.contains(kOutside + QStringLiteral("\n\n")))
        << fields().rawEditDraft.toStdString();
    typeInView(fields().rawEditDraft + QStringLiteral(" Typed in the window."));
    ASSERT_NO_FATAL_FAILURE(leave());
    reconcile();
    const QString saved = fileText(recordOf(store));
    EXPECT_TRUE(saved.contains(kOutside)) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("first of next month")));
    EXPECT_TRUE(saved.contains(QStringLiteral("Typed in the window.")));
    EXPECT_TRUE(saved.contains(QStringLiteral("The release date and the budget review")))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("Ship on Wednesday")));
}

// Another program appends a paragraph to the record file, after its session
// marker (as `echo ... >> record.md` does), to a record with LF or CRLF line
// ends. The paragraph is the transcript's end: it is shown, reading the
// record back writes nothing over it, and a word typed later reaches the
// file with the paragraph before the marker, which closes the file again.
class WorkbenchAppendedParagraphTest : public WorkbenchOutsideEditTest,
                                       public ::testing::WithParamInterface<bool> { };

TEST_P(WorkbenchAppendedParagraphTest, aParagraphAppendedAfterTheMarkerIsShownKeptAndEditedOn)
{
    const bool crlf = GetParam();
    shownView();
    const Store store = meetingWithInsights();
    QString record;
    ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));

    const QString paragraph = QStringLiteral("A paragraph another program appended.");
    {
        QString text = fileText(record);
        if (crlf)
            text.replace(u'\n', QStringLiteral("\r\n"));
        text += paragraph + (crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
        QThread::msleep(20);
        QFile out(record);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
    }
    const QString appended = fileText(record);
    reconcile();
    EXPECT_EQ(fileText(record), appended);

    openInView(store);
    EXPECT_TRUE(fields().rawEditDraft.endsWith(QStringLiteral("end of the month.\n\n") + paragraph))
        << fields().rawEditDraft.toStdString();
    ASSERT_NO_FATAL_FAILURE(leave());
    reconcile();
    EXPECT_EQ(fileText(record), appended) << "opened and left, the record is not written";

    openInView(store);
    typeInView(fields().rawEditDraft + QStringLiteral(" Typed in the window."));
    ASSERT_NO_FATAL_FAILURE(leave());
    reconcile();
    const QString saved = fileText(recordOf(store));
    EXPECT_TRUE(saved.contains(paragraph + QStringLiteral(" Typed in the window.\n\n"))) << saved.toStdString();
    for (const QString& part : { QStringLiteral("The release date and the budget review"),
             QStringLiteral("Ship on Wednesday"), QStringLiteral("A tidy draft.") })
        EXPECT_TRUE(saved.contains(part)) << part.toStdString() << " is missing from\n" << saved.toStdString();
    EXPECT_TRUE(saved.endsWith(QStringLiteral(" -->\n"))) << saved.toStdString();
    EXPECT_EQ(saved.count(QStringLiteral("<!-- velmora-session:")), 1) << saved.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, WorkbenchAppendedParagraphTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "crlf" : "lf"); });

// A closed record that another program saved while the person was on the
// home page, opened from a list's card with no pass run in between: the
// open reads the record back first, so the window shows the other program's
// text, and a word typed then reaches the record with it, without a
// conflict. A record nobody changed is opened without a byte written.
enum class WhileClosed { nothing, editedInPlace, appendedAfterTheMarker };

class WorkbenchClosedRecordOpenTest : public WorkbenchOutsideEditTest,
                                      public ::testing::WithParamInterface<WhileClosed> {
protected:
    // What a list's card does when it is pressed, waited for until the
    // record is on screen with its insights.
    void openFromCard(const Store& store)
    {
        coordinator->openHistoricalSessionFromHistoryCard(itemOf(store), true, true);
        EXPECT_TRUE(waitUntil([&] {
            settle();
            return viewModel.isActiveSessionDirectory(store.directory()) && !viewModel.isOpeningHistoricalSession()
                && !viewModel.insights().displayedInsightItems().isEmpty();
        }));
        settle();
    }
};

TEST_P(WorkbenchClosedRecordOpenTest, anOpenFromACardShowsTheRecordAsItStandsAndWritesNothingUnchanged)
{
    const WhileClosed whileClosed = GetParam();
    shownView();
    const Store store = meetingWithInsights();
    QString record;
    ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
    archive.readBackBy([this](const QString& directory) {
        return LongSessionRecordArchive::readBackArchivedDocument(directory, records, false);
    });

    if (whileClosed == WhileClosed::editedInPlace) {
        ASSERT_NO_FATAL_FAILURE(editOutside(record, false));
    }
    if (whileClosed == WhileClosed::appendedAfterTheMarker) {
        QThread::msleep(20);
        QFile out(record);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Append));
        out.write((kOutside + u'\n').toUtf8());
    }
    const QDir session(store.directory());
    const QStringList watched { record, session.filePath(QStringLiteral("record-archive.json")),
        session.filePath(QStringLiteral("record-presentation.json")) };
    std::map<QString, QByteArray> before;
    for (const QString& path : watched)
        before[path] = fileText(path).toUtf8();

    openFromCard(store);
    EXPECT_EQ(archive.readBacks(), std::vector<QString> { store.directory() });
    if (whileClosed == WhileClosed::nothing) {
        for (const QString& path : watched)
            EXPECT_EQ(fileText(path).toUtf8(), before[path]) << path.toStdString() << " was written";
        EXPECT_FALSE(fields().rawEditDraft.contains(kOutside));
        return;
    }
    const QString changed
        = whileClosed == WhileClosed::editedInPlace ? QStringLiteral("first of next month") : kOutside;
    EXPECT_TRUE(fields().rawEditDraft.contains(kOutside)) << fields().rawEditDraft.toStdString();
    EXPECT_TRUE(fields().rawEditDraft.contains(changed)) << fields().rawEditDraft.toStdString();
    EXPECT_TRUE(viewModel.rawText().contains(kOutside)) << viewModel.rawText().toStdString();
    // Read back, the file keeps the other program's bytes.
    EXPECT_EQ(fileText(record).toUtf8(), before[record]);

    const QString typed = QStringLiteral(" Typed after the open.");
    typeInView(fields().rawEditDraft + typed);
    ASSERT_NO_FATAL_FAILURE(leave());
    EXPECT_EQ(viewModel.rawEditError(), std::nullopt);
    const QString saved = fileText(record);
    for (const QString& part : { kOutside, changed, typed, QStringLiteral("Ship on Wednesday"),
             QStringLiteral("The release date and the budget review"), QStringLiteral("A tidy draft.") })
        EXPECT_TRUE(saved.contains(part)) << part.toStdString() << " is missing from\n" << saved.toStdString();
    EXPECT_TRUE(saved.endsWith(QStringLiteral(" -->\n"))) << saved.toStdString();
    if (const std::optional<QString> recovery = RecordConflictRecovery::defaultDirectory()) {
        QDirIterator it(*recovery, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString copy = it.next();
            EXPECT_FALSE(fileText(copy).contains(typed)) << copy.toStdString() << " holds the word as a conflict";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, WorkbenchClosedRecordOpenTest,
    ::testing::Values(WhileClosed::nothing, WhileClosed::editedInPlace, WhileClosed::appendedAfterTheMarker),
    [](const ::testing::TestParamInfo<WhileClosed>& info) {
        switch (info.param) {
        case WhileClosed::nothing:
            return std::string("unchanged");
        case WhileClosed::editedInPlace:
            return std::string("editedInPlace");
        case WhileClosed::appendedAfterTheMarker:
            return std::string("appendedAfterTheMarker");
        }
        return std::string();
    });

// A closed record that another program saved, analysed from its card's
// insight button (the final analysis of a past session): the record is
// opened as every road opens one, read back first, so the window and the
// analysis have the other program's text; with the card's own text or, for
// a card that shows none, the text its record presents.
TEST_F(WorkbenchOutsideEditTest, theAnalysisOfAPastSessionOpensItReadBackAsEveryRoadDoes)
{
    struct Case {
        const char* name;
        bool cardShowsText;
    };
    const Case cases[] = {
        { "the card shows the record's text", true },
        { "the card shows no text", false },
    };
    shownView();
    archive.readBackBy([this](const QString& directory) {
        return LongSessionRecordArchive::readBackArchivedDocument(directory, records, false);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = meetingWithInsights();
        QString record;
        ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
        ASSERT_NO_FATAL_FAILURE(editOutside(record, false));
        const std::vector<QString> readBefore = archive.readBacks();

        LongSessionTranscriptStore::HistoryItem item = itemOf(store);
        if (!c.cardShowsText)
            item.rawText.clear();
        coordinator->prepareHistoricalInsightPromptSelection(item);
        // The record is still the bound one from before going home, so the
        // open is only done once its read-back came and the open ended; a
        // card without text has its record read on the store's writer first.
        EXPECT_TRUE(waitUntil([&] {
            settle();
            return archive.readBacks().size() > readBefore.size()
                && viewModel.isActiveSessionDirectory(store.directory())
                && !viewModel.isOpeningHistoricalSession();
        }));
        settle();
        std::vector<QString> readNow = archive.readBacks();
        readNow.erase(readNow.begin(), readNow.begin() + qsizetype(readBefore.size()));
        EXPECT_EQ(readNow, std::vector<QString> { store.directory() });
        EXPECT_TRUE(fields().rawEditDraft.contains(kOutside)) << fields().rawEditDraft.toStdString();
        EXPECT_TRUE(viewModel.rawText().contains(kOutside)) << viewModel.rawText().toStdString();
        ASSERT_NO_FATAL_FAILURE(leave());
    }
}

// A record read back after the person went home is shown again in place:
// the window stays on the page the person chose.
TEST_F(WorkbenchOutsideEditTest, aRecordReadBackAfterLeavingItNeverTakesThePersonBackIntoIt)
{
    shownView();
    const Store store = meetingWithInsights();
    openInView(store);
    ASSERT_NO_FATAL_FAILURE(leave());
    ASSERT_EQ(navigation.page(), WorkbenchPage::home);
    coordinator->refreshRecordPresentationIfDisplayed(store.directory());
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
}

// A record read back once and edited outside again shows the second edit,
// whether the person stayed on it, left and came back, or typed in it
// between the two; a word typed then goes on top of the second edit.
enum class BetweenTheEdits { stayedOn, leftAndCameBack, typedAWord };

class WorkbenchSecondOutsideEditTest : public WorkbenchOutsideEditTest,
                                       public ::testing::WithParamInterface<BetweenTheEdits> { };

TEST_P(WorkbenchSecondOutsideEditTest, aSecondOutsideEditToARecordReadBackOnceIsShown)
{
    const BetweenTheEdits between = GetParam();
    shownView();
    const Store store = meetingWithInsights();
    openInView(store);
    view->state().update([](Fields& f) { f.structuredEditDraft = QStringLiteral("A tidy draft."); });
    ASSERT_NO_FATAL_FAILURE(leave());
    const QString record = recordOf(store);
    openInView(store);
    const auto readBack = [&] {
        reconcile();
        coordinator->refreshRecordPresentationIfDisplayed(store.directory());
        settle();
    };

    const QString first = QStringLiteral("The first paragraph another program wrote.");
    ASSERT_NO_FATAL_FAILURE(editOutside(record, false, first));
    readBack();
    ASSERT_TRUE(fields().rawEditDraft.contains(first)) << fields().rawEditDraft.toStdString();
    const QString typed = QStringLiteral(" Typed between the edits.");
    if (between != BetweenTheEdits::stayedOn) {
        if (between == BetweenTheEdits::typedAWord)
            typeInView(fields().rawEditDraft + typed);
        ASSERT_NO_FATAL_FAILURE(leave());
        reconcile();
        openInView(store);
    }

    // The editor typed in keeps the keyboard when the record opens again.
    if (between == BetweenTheEdits::typedAWord)
        view->state().update([](Fields& f) { f.rawEditorFocused = true; });
    const QString second = QStringLiteral("The second paragraph another program wrote.");
    ASSERT_NO_FATAL_FAILURE(
        editOutside(record, false, second, QStringLiteral("first version"), QStringLiteral("first release")));
    const QString edited = fileText(record);
    readBack();
    EXPECT_EQ(fileText(record), edited);
    const auto showsSecond = [&] {
        for (const QString& part : { first, second, QStringLiteral("first release") })
            EXPECT_TRUE(fields().rawEditDraft.contains(part)) << part.toStdString() << " is not shown in\n"
                                                              << fields().rawEditDraft.toStdString();
        if (between == BetweenTheEdits::typedAWord) {
            EXPECT_TRUE(fields().rawEditDraft.contains(typed)) << fields().rawEditDraft.toStdString();
        }
    };
    showsSecond();
    ASSERT_NO_FATAL_FAILURE(leave());
    EXPECT_EQ(fileText(record), edited);
    openInView(store);
    showsSecond();

    typeInView(fields().rawEditDraft + QStringLiteral(" Typed in the window."));
    ASSERT_NO_FATAL_FAILURE(leave());
    reconcile();
    const QString saved = fileText(record);
    for (const QString& part : { first, second, QStringLiteral("first release"),
             QStringLiteral("Typed in the window."), QStringLiteral("Ship on Wednesday") })
        EXPECT_TRUE(saved.contains(part)) << part.toStdString() << " is missing from\n"
                                          << saved.toStdString();
}

// The person types into the open record's transcript, its editor holding
// the keyboard, and another program saves the record a moment later, in
// place or by a rename, while the person goes on typing. The typed words are
// never replaced under the cursor: where the other program changed another
// part of the record (its summary) the two are merged into the file; where it
// changed the transcript too, the file keeps the other program's version,
// the window says so, and the typing stays in the editor, in the session's
// transcript and in the submit journal, through the next save (refused
// again, not written over the other version) and a reload of the draft.
TEST_F(WorkbenchOutsideEditTest, textTypedThroughAnOutsideSaveIsNeverReplacedUnderTheCursor)
{
    struct Case {
        const char* name;
        bool byRename;
        // The other program changed the transcript, as the person did.
        bool sameSection;
    };
    const Case cases[] = {
        { "in place, the summary changed outside", false, false },
        { "by rename, the summary changed outside", true, false },
        { "in place, the transcript changed outside", false, true },
        { "by rename, the transcript changed outside", true, true },
    };
    const QString keptAside = Error(RecordLibraryError::conflict()).message(settings->appLanguage());
    const QString summary = QStringLiteral("The release date and the budget review were settled.");
    const QString outsideSummary = QStringLiteral("A summary another program wrote.");
    const QString typed = QStringLiteral(" Typedword.");
    const QString later = QStringLiteral(" Laterword.");
    shownView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = meetingWithInsights();
        QString record;
        ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
        openInView(store);
        test::owners(viewModel).transcript().editErrorCleared();
        view->state().update([](Fields& f) { f.rawEditorFocused = true; });
        typeInView(fields().rawEditDraft + typed);

        QString text = fileText(record);
        if (c.sameSection) {
            text.insert(text.indexOf(QStringLiteral("We agreed")), kOutside + QStringLiteral("\n\n"));
            text.replace(QStringLiteral("end of the month"), QStringLiteral("first of next month"));
        } else {
            ASSERT_TRUE(text.contains(summary)) << text.toStdString();
            text.replace(summary, outsideSummary);
        }
        ASSERT_NO_FATAL_FAILURE(saveByAnotherProgram(record, text, c.byRename));
        const auto transcript
            = [&] { return fileText(LongSessionTranscriptStore::preferredRawURL(store.directory())); };
        const auto journaled = [&] {
            return journal(store.directory())[QStringLiteral("draft")]
                .toObject()[QStringLiteral("text")]
                .toString();
        };
        // The save met: merged into the file, or the file's version kept and
        // said.
        const auto met = [&](const QString& word) {
            return c.sameSection ? viewModel.rawEditError() == keptAside : fileText(record).contains(word);
        };
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return !viewDrafts().isLeaving() && met(typed);
        })) << fileText(record).toStdString();
        submitter->waitUntilIdle();
        settle();
        EXPECT_TRUE(fields().rawEditDraft.contains(typed)) << fields().rawEditDraft.toStdString();
        EXPECT_TRUE(transcript().contains(typed)) << transcript().toStdString();
        if (c.sameSection) {
            EXPECT_EQ(fileText(record), text);
            EXPECT_TRUE(fields().editorOwnsWorkingDraft);
            EXPECT_TRUE(journaled().contains(typed)) << journaled().toStdString();
        } else {
            EXPECT_TRUE(fileText(record).contains(outsideSummary)) << fileText(record).toStdString();
        }

        // Typed on and saved in place again, as the watch or the minute's
        // save does.
        typeInView(fields().rawEditDraft + later);
        test::owners(viewModel).transcript().editErrorCleared();
        viewDrafts().leave();
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return !viewDrafts().isLeaving() && met(later);
        })) << fileText(record).toStdString();
        submitter->waitUntilIdle();
        settle();
        EXPECT_TRUE(fields().rawEditDraft.contains(typed + later)) << fields().rawEditDraft.toStdString();
        EXPECT_TRUE(transcript().contains(typed + later)) << transcript().toStdString();
        if (c.sameSection) {
            EXPECT_EQ(fileText(record), text) << "the other program's version is not written over";
            EXPECT_TRUE(journaled().contains(typed + later)) << journaled().toStdString();
            // A reload while the editor owns the draft ends on the journaled
            // draft.
            viewDrafts().synchronizeRawDraft(viewModel.formattedRawText(), store.directory());
            settle();
            EXPECT_TRUE(fields().rawEditDraft.contains(typed + later)) << fields().rawEditDraft.toStdString();
        } else {
            const QString merged = fileText(record);
            for (const QString& part : { outsideSummary, typed + later, QStringLiteral("A tidy draft.") })
                EXPECT_TRUE(merged.contains(part)) << part.toStdString() << " is missing from\n"
                                                   << merged.toStdString();
        }
        view->state().update([](Fields& f) { f.rawEditorFocused = false; });
        ASSERT_NO_FATAL_FAILURE(leave());
    }
}

// The record stays open on screen while another program saves it, in place
// or by a rename, or appends a paragraph after its session marker: the
// window shows the new text without the person leaving,
// and writes nothing over it. Text the person typed and has not handed over,
// in the transcript or in the tidy draft, is handed over then (see below).
enum class TypedFirst { nothing, inTheTranscript, inTheTidyDraft };
struct OpenRecordEdit {
    const char* name;
    bool byRename;
    TypedFirst typedFirst;
    // The other program appends its paragraph to the file, after the
    // marker, instead of changing the transcript inside it.
    bool appended = false;
};

class WorkbenchOpenRecordWatchTest : public WorkbenchOutsideEditTest,
                                     public ::testing::WithParamInterface<OpenRecordEdit> { };

TEST_P(WorkbenchOpenRecordWatchTest, anOutsideSaveOfTheOpenRecordIsShownWhileThePersonStaysOnIt)
{
    const OpenRecordEdit& c = GetParam();
    shownView();
    const Store store = meetingWithInsights();
    QString record;
    ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
    archive.reconcileBy([this] {
        return LongSessionRecordArchive::reconcileArchivedDocuments(
            std::nullopt, base(), true, records, false);
    });
    openInView(store);
    const QString typed = QStringLiteral(" Typed while it was open.");
    if (c.typedFirst == TypedFirst::inTheTranscript)
        typeInView(fields().rawEditDraft + typed);
    if (c.typedFirst == TypedFirst::inTheTidyDraft) {
        view->state().update([&](Fields& f) { f.structuredEditDraft += typed; });
        settle();
    }

    QString text = fileText(record);
    if (c.appended) {
        text += kOutside + u'\n';
    } else {
        text.insert(text.indexOf(QStringLiteral("We agreed")), kOutside + QStringLiteral("\n\n"));
        text.replace(QStringLiteral("end of the month"), QStringLiteral("first of next month"));
    }
    // What the other program changed inside the transcript.
    const QString changed = c.appended ? kOutside : QStringLiteral("first of next month");
    ASSERT_NO_FATAL_FAILURE(saveByAnotherProgram(record, text, c.byRename));

    if (c.typedFirst == TypedFirst::nothing) {
        EXPECT_TRUE(waitUntil([&] {
            pump();
            return fields().rawEditDraft.contains(kOutside);
        })) << fields().rawEditDraft.toStdString();
        EXPECT_TRUE(viewModel.rawText().contains(changed));
        EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
        EXPECT_EQ(fileText(record), text);
        ASSERT_NO_FATAL_FAILURE(leave());
        EXPECT_EQ(fileText(record), text);
        return;
    }
    // Typed and not handed over, in the transcript or in the tidy draft: the
    // save hands the typing over at once instead of a pass reading the record
    // back under it, and the person stays on the record. Typed in the tidy
    // draft, it is merged with the other program's edit of the transcript.
    // Typed in the transcript, which the other program changed too, the
    // record keeps the other program's text; the typing stays in front of
    // the person, in the session and in the conflict recovery folder, and
    // the window says so.
    const bool inTheTranscript = c.typedFirst == TypedFirst::inTheTranscript;
    const QString keptAside = Error(RecordLibraryError::conflict()).message(settings->appLanguage());
    ASSERT_TRUE(waitUntil([&] {
        pump();
        if (viewDrafts().isLeaving())
            return false;
        if (inTheTranscript)
            return fields().editorOwnsWorkingDraft && viewModel.rawEditError() == keptAside;
        return !fields().editorOwnsWorkingDraft && fields().rawEditDraft.contains(kOutside);
    })) << fields().rawEditDraft.toStdString();
    submitter->waitUntilIdle();
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_EQ(viewModel.rawEditError() == keptAside, inTheTranscript);
    const auto transcript
        = [&] { return fileText(LongSessionTranscriptStore::preferredRawURL(store.directory())); };
    if (inTheTranscript) {
        EXPECT_EQ(fileText(record), text);
        EXPECT_TRUE(fields().rawEditDraft.contains(typed)) << fields().rawEditDraft.toStdString();
        EXPECT_TRUE(transcript().contains(typed)) << transcript().toStdString();
        QStringList copies;
        QDirIterator it(*RecordConflictRecovery::defaultDirectory(), { QStringLiteral("*.md") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            copies.append(fileText(it.next()));
        EXPECT_TRUE(std::any_of(
            copies.begin(), copies.end(), [&](const QString& copy) { return copy.contains(typed); }))
            << copies.join(QStringLiteral("\n----\n")).toStdString();
    } else {
        const QString merged = fileText(record);
        EXPECT_TRUE(merged.contains(QStringLiteral("A tidy draft.") + typed)) << merged.toStdString();
        EXPECT_TRUE(merged.contains(kOutside)) << merged.toStdString();
        EXPECT_TRUE(merged.contains(changed)) << merged.toStdString();
    }

    // A word typed now starts from what the editor shows. On the record as
    // shown it reaches the record, also after the next pass; on the typing
    // kept in front of the person, the next save meets the other program's
    // version again: the file keeps it, the words stay journaled.
    const QString later = QStringLiteral(" Typed after the other save.");
    typeInView(fields().rawEditDraft + later);
    ASSERT_NO_FATAL_FAILURE(leave());
    if (inTheTranscript) {
        const QString journaled
            = journal(store.directory())[QStringLiteral("draft")].toObject()[QStringLiteral("text")].toString();
        EXPECT_TRUE(journaled.contains(typed + later)) << journaled.toStdString();
    }
    const QStringList parts
        = inTheTranscript ? QStringList { kOutside, changed } : QStringList { kOutside, changed, later };
    for (const bool afterAPass : { false, true }) {
        SCOPED_TRACE(afterAPass ? "after a pass" : "on leaving");
        if (afterAPass)
            reconcile();
        const QString saved = fileText(record);
        for (const QString& part : parts)
            EXPECT_TRUE(saved.contains(part)) << part.toStdString() << " is missing from\n" << saved.toStdString();
        if (inTheTranscript) {
            EXPECT_EQ(saved, text) << "the other program's version is not written over";
            continue;
        }
        EXPECT_TRUE(saved.endsWith(QStringLiteral(" -->\n"))) << "the marker closes the record\n"
                                                             << saved.toStdString();
        {
            EXPECT_TRUE(saved.contains(QStringLiteral("A tidy draft.") + typed)) << saved.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, WorkbenchOpenRecordWatchTest,
    ::testing::Values(OpenRecordEdit { "inPlace", false, TypedFirst::nothing },
        OpenRecordEdit { "byRename", true, TypedFirst::nothing },
        OpenRecordEdit { "inPlaceAfterTyping", false, TypedFirst::inTheTranscript },
        OpenRecordEdit { "inPlaceAfterTypingInTheTidyDraft", false, TypedFirst::inTheTidyDraft },
        OpenRecordEdit { "appendedAfterTheMarker", false, TypedFirst::nothing, true },
        OpenRecordEdit { "appendedAfterTypingInTheTranscript", false, TypedFirst::inTheTranscript, true },
        OpenRecordEdit { "appendedAfterTypingInTheTidyDraft", false, TypedFirst::inTheTidyDraft, true }),
    [](const ::testing::TestParamInfo<OpenRecordEdit>& info) { return std::string(info.param.name); });

// Another program removes the open record's file, or moves it out of the
// records, while the person stays on the record: the record says the
// archive's message where it says its errors, for as long as the file is
// gone, also after a word typed meanwhile is saved in the session; the file
// is never made again. Put back, the message goes.
TEST_F(WorkbenchOutsideEditTest, aRecordFileGoneWhileOpenIsSaidOnTheRecordUntilItIsBack)
{
    enum class Gone { removed, movedAway, putBack };
    struct Case {
        const char* name;
        Gone gone;
    };
    const Case cases[] = {
        { "removed in place", Gone::removed },
        { "moved out of the records", Gone::movedAway },
        { "removed, then put back", Gone::putBack },
    };
    shownView();
    const QString said = Error(LongSessionRecordArchive::ArchiveError::archivedDocumentMissing)
                             .message(settings->appLanguage());
    const QString elsewhere = home.root() + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = meetingWithInsights();
        QString record;
        ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
        const QString bytes = fileText(record);
        openInView(store);
        // The person looks at the transcript, under which its errors show.
        view->state().update(
            [](Fields& f) { f.minimalDocumentTab = LongSessionWorkbenchState::MinimalDocumentTab::raw; });
        pump();
        ASSERT_EQ(viewModel.rawEditError(), std::nullopt);

        const QString moved = QDir(elsewhere).filePath(QStringLiteral("record-%1.md").arg(++n));
        const bool gone = c.gone == Gone::movedAway ? QFile::rename(record, moved) : QFile::remove(record);
        ASSERT_TRUE(gone);
        EXPECT_TRUE(waitUntil([&] {
            pump();
            return viewModel.rawEditError() == said;
        })) << viewModel.rawEditError().value_or(QString()).toStdString();
        EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
        // Under the transcript, where the record says why its edits are not
        // saved there.
        const auto* line = panel().findChild<QLabel*>(QStringLiteral("long-session-raw-edit-error"));
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->isVisibleTo(&panel()));
        EXPECT_EQ(line->text(), said);

        if (c.gone == Gone::putBack) {
            QFile out(record);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes.toUtf8());
            out.close();
            EXPECT_TRUE(waitUntil([&] {
                pump();
                return viewModel.rawEditError() == std::nullopt;
            })) << viewModel.rawEditError().value_or(QString()).toStdString();
            ASSERT_NO_FATAL_FAILURE(leave());
            EXPECT_EQ(fileText(record), bytes);
            continue;
        }

        // A word typed and saved as the person clicks away from the editor.
        const QString typed = QStringLiteral(" Typed while the file was gone %1.").arg(n);
        view->state().update([](Fields& f) { f.rawEditorFocused = true; });
        settle();
        typeInView(fields().rawEditDraft + typed);
        view->state().update([](Fields& f) { f.rawEditorFocused = false; });
        settle();
        waitForActionSaves();
        submitter->waitUntilIdle();
        settle();
        const QString raw = fileText(LongSessionTranscriptStore::preferredRawURL(store.directory()));
        EXPECT_TRUE(raw.contains(typed)) << raw.toStdString();
        EXPECT_EQ(viewModel.rawEditError(), std::optional(said)) << "the record still says it";

        ASSERT_NO_FATAL_FAILURE(leave());
        EXPECT_FALSE(QFileInfo::exists(record)) << "the record file was made again";
        if (c.gone == Gone::movedAway) {
            EXPECT_EQ(fileText(moved), bytes) << "the moved file was written";
        }
    }
}

// The person types into a record and leaves it while the file system
// refuses its save: the refusal is said with the archive's message on the
// record and on its card, the file keeps its last version, and once it is
// put right the retry writes the words into the file and the message goes
// from both.
void WorkbenchOutsideEditTest::expectSaidUntilItGoesThrough(const RefusedSave& refusal)
{
    submitRetryDelay = std::chrono::seconds(30);
    submitterTellsRefusals = true;
    makeSubmitter();
    shownView();
    const Store store = meetingWithInsights();
    QString record;
    ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
    const QString bytes = fileText(record);

    openInView(store);
    ASSERT_NO_FATAL_FAILURE(refusal.refuse(record));
    const QString typed = QStringLiteral(" Typed while the save was refused.");
    view->state().update([](Fields& f) { f.rawEditorFocused = true; });
    settle();
    typeInView(fields().rawEditDraft + typed);
    view->state().update([](Fields& f) { f.rawEditorFocused = false; });
    settle();
    waitForActionSaves();
    ASSERT_NO_FATAL_FAILURE(leave());
    settle();
    const QString key = CanonicalPath::standardized(store.directory());
    const auto notice = [&]() -> std::optional<QString> {
        const auto found = fields().recordArchiveNotices.find(key);
        if (found == fields().recordArchiveNotices.end())
            return std::nullopt;
        return found->second.text(AppLanguage::en);
    };
    ASSERT_TRUE(notice()) << "the card says nothing";
    EXPECT_TRUE(notice()->contains(refusal.stem)) << notice()->toStdString();
    EXPECT_EQ(viewModel.rawEditError(), notice()) << "the record says nothing";
    EXPECT_EQ(fileText(record), bytes) << "the file keeps its last version";

    ASSERT_NO_FATAL_FAILURE(refusal.restore(record));
    clock.advance(std::chrono::seconds(31));
    submitter->waitUntilIdle();
    settle();
    EXPECT_TRUE(fileText(recordOf(store)).contains(typed)) << fileText(recordOf(store)).toStdString();
    EXPECT_EQ(notice(), std::nullopt) << "the card still says it";
    EXPECT_EQ(viewModel.rawEditError(), std::nullopt) << "the record still says it";
}

TEST_F(WorkbenchOutsideEditTest, aSaveTheRecordFolderRefusesIsSaidOnTheRecordAndItsCardUntilItGoesThrough)
{
    runUnprivileged([this] {
        const auto mode = [](const QString& record, mode_t bits) {
            ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(record).path()).constData(), bits), 0);
        };
        expectSaidUntilItGoesThrough({ [&](const QString& record) { mode(record, 0555); },
            [&](const QString& record) { mode(record, 0755); },
            QStringLiteral("You don’t have permission to save") });
    });
}

// Another program holds the record open for writing (as a share without
// leases answers every save): the save that fails is said like the
// refusals above, with the file system's own message.
TEST_F(WorkbenchOutsideEditTest, aSaveWhileAnotherProgramHoldsTheRecordOpenIsSaidOnTheRecordAndItsCardUntilItGoesThrough)
{
    UniqueFd writer;
    expectSaidUntilItGoesThrough({ [&](const QString& record) {
                                      writer = UniqueFd(
                                          ::open(QFile::encodeName(record).constData(), O_WRONLY | O_CLOEXEC));
                                      ASSERT_TRUE(writer);
                                  },
        [&](const QString&) { writer = UniqueFd(); },
        QStringLiteral("is still open for writing in another program") });
}

// Run as the child of the small-root test, in a mount namespace of its own.
TEST_F(WorkbenchOutsideEditTest, SmallRootChildSaves)
{
    if (!qEnvironmentVariableIsSet(kSmallRootVariable))
        GTEST_SKIP() << "runs only as the child of the small-root test";
    QProcess mount;
    mount.start(QStringLiteral("mount"),
        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=1m"),
            QStringLiteral("tmpfs"), recordsRoot() });
    if (!mount.waitForFinished(30000) || mount.exitCode() != 0) {
        std::cout << "NO-MOUNT " << mount.readAllStandardError().trimmed().toStdString() << std::endl;
        GTEST_SKIP();
    }
    const QString filler = recordsRoot() + QStringLiteral("/filler");
    expectSaidUntilItGoesThrough({ [&](const QString&) {
                                      QFile file(filler);
                                      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                      const QByteArray block(4096, 'x');
                                      while (file.write(block) == block.size() && file.flush()) { }
                                  },
        [&](const QString&) { ASSERT_TRUE(QFile::remove(filler)); },
        QStringLiteral("There isn’t enough disk space to save") });
    if (!HasFailure())
        std::cout << "SMALL-ROOT-DONE" << std::endl;
}

TEST_F(WorkbenchOutsideEditTest, aSaveTheFullRecordsRootRefusesIsSaidOnTheRecordAndItsCardUntilItGoesThrough)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        GTEST_SKIP() << "needs root and unshare(1) to mount a private 1 MB tmpfs";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSmallRootVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=WorkbenchOutsideEditTest.SmallRootChildSaves") });
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray said = child.readAll();
    if (said.contains("NO-MOUNT") || (child.exitCode() != 0 && said.contains("unshare:")))
        GTEST_SKIP() << "no private tmpfs could be mounted here: " << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("SMALL-ROOT-DONE")) << said.toStdString();
}

// Another program retitles a record ("# Release planning" becomes another
// heading), and the change is merged into the session: by a pass while the
// record is closed, by the read-back of an open from a card, or by the
// publication of a word typed while the record is open. From then on the
// record has one title everywhere: the manifest, the home card, the history
// row, the title bar and the file; also after a later word is typed.
TEST_F(WorkbenchOutsideEditTest, aTitleChangedOutsideIsOneTitleEverywhereOnceMerged)
{
    enum class Merge { byAPass, byTheOpenFromACard, byATypedWord };
    struct Case {
        const char* name;
        Merge merge;
    };
    const Case cases[] = {
        { "read back by a pass while closed", Merge::byAPass },
        { "read back by the open from a card", Merge::byTheOpenFromACard },
        { "merged with a word typed while it was open", Merge::byATypedWord },
    };
    shownView();
    archive.readBackBy([this](const QString& directory) {
        return LongSessionRecordArchive::readBackArchivedDocument(directory, records, false);
    });
    const QString outsideTitle = QStringLiteral("Budget and release");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = meetingWithInsights();
        openInView(store);
        view->state().update([](Fields& f) { f.structuredEditDraft = QStringLiteral("A tidy draft."); });
        ASSERT_NO_FATAL_FAILURE(leave());
        const QString record = recordOf(store);
        ASSERT_TRUE(fileText(record).contains(QStringLiteral("# Release planning\n")))
            << fileText(record).toStdString();

        if (c.merge == Merge::byATypedWord)
            openInView(store);
        ASSERT_NO_FATAL_FAILURE(editOutside(record, false, kOutside, QStringLiteral("# Release planning\n"),
            QStringLiteral("# ") + outsideTitle + u'\n'));
        switch (c.merge) {
        case Merge::byAPass:
            reconcile();
            openInView(store);
            break;
        case Merge::byTheOpenFromACard:
            coordinator->openHistoricalSessionFromHistoryCard(itemOf(store), true, true);
            EXPECT_TRUE(waitUntil([&] {
                settle();
                return viewModel.isActiveSessionDirectory(store.directory())
                    && !viewModel.isOpeningHistoricalSession();
            }));
            settle();
            break;
        case Merge::byATypedWord: {
            typeInView(fields().rawEditDraft + QStringLiteral(" A word typed over the save."));
            ASSERT_NO_FATAL_FAILURE(leave());
            // At home the card takes the merged title at once, with no
            // reload asked.
            const auto homeCardTitle = [&]() -> std::optional<QString> {
                for (const LongSessionHistoryRow& row : viewModel.history().historyItems()) {
                    if (row.directory == store.directory())
                        return LongSessionHistoryRules::cardValues(
                            row, HistoryListContext::home, viewModel, AppLanguage::en)
                            .title;
                }
                return std::nullopt;
            };
            EXPECT_TRUE(waitUntil([&] {
                settle();
                const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask();
                return (!load || load->isFinished()) && homeCardTitle() == outsideTitle;
            })) << homeCardTitle().value_or(QStringLiteral("(not listed)")).toStdString();
            openInView(store);
            break;
        }
        }

        const auto oneTitle = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(loaded(store).displayTitle, std::optional(outsideTitle)) << "in the manifest";
            EXPECT_EQ(viewModel.sessionTitle(), outsideTitle) << "in the title bar";
            const TaskHandle load = test::owners(viewModel).history().reloadAsked();
            EXPECT_TRUE(waitUntil([&] {
                settle();
                return load.isFinished();
            }));
            settle();
            bool listed = false;
            for (const LongSessionHistoryRow& row : viewModel.history().historyItems()) {
                if (row.directory != store.directory())
                    continue;
                listed = true;
                EXPECT_EQ(LongSessionHistoryRules::cardValues(
                              row, HistoryListContext::home, viewModel, AppLanguage::en)
                              .title,
                    outsideTitle)
                    << "on the home card";
                EXPECT_EQ(LongSessionHistoryRules::cardValues(
                              row, HistoryListContext::history, viewModel, AppLanguage::en)
                              .title,
                    outsideTitle)
                    << "in the history list";
            }
            EXPECT_TRUE(listed);
            EXPECT_TRUE(fileText(recordOf(store)).contains(QStringLiteral("# ") + outsideTitle + u'\n'))
                << fileText(recordOf(store)).toStdString();
        };
        oneTitle("once merged");
        typeInView(fields().rawEditDraft + QStringLiteral(" Typed later %1.").arg(++n));
        ASSERT_NO_FATAL_FAILURE(leave());
        openInView(store);
        oneTitle("after a later word");
        ASSERT_NO_FATAL_FAILURE(leave());
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, WorkbenchSecondOutsideEditTest,
    ::testing::Values(
        BetweenTheEdits::stayedOn, BetweenTheEdits::leftAndCameBack, BetweenTheEdits::typedAWord),
    [](const ::testing::TestParamInfo<BetweenTheEdits>& info) {
        switch (info.param) {
        case BetweenTheEdits::stayedOn:
            return std::string("stayedOn");
        case BetweenTheEdits::leftAndCameBack:
            return std::string("leftAndCameBack");
        case BetweenTheEdits::typedAWord:
            return std::string("typedAWord");
        }
        return std::string();
    });

INSTANTIATE_TEST_SUITE_P(Roads, WorkbenchOutsideEditRoadTest,
    ::testing::Values(OutsideEditRoad { "closedInPlace", false, false },
        OutsideEditRoad { "openInPlace", true, false }, OutsideEditRoad { "closedByRename", false, true },
        OutsideEditRoad { "openByRename", true, true }),
    [](const ::testing::TestParamInfo<OutsideEditRoad>& info) { return std::string(info.param.name); });

} // namespace velmora::test

namespace velmora::test {

namespace {

// How another program saves the record over the person's typing.
enum class OutsideSave { inPlace, byRename, swapFile, backupRename, crlf };

struct RefusedSaveReopen {
    const char* name;
    OutsideSave save;
    // Saves the other program makes while the person types on, a word
    // before each.
    int saves;
    // Between leaving and opening the record again the application ends
    // and starts.
    bool restart;
};

std::string refusedSaveReopenName(const ::testing::TestParamInfo<RefusedSaveReopen>& info)
{
    return info.param.name;
}

} // namespace

// The person types into a record, another program saves its transcript a
// moment later (each way an editor saves), the window says so; the person
// goes back to home and opens the record again, or the application is
// started again in between. The record opens with the person's words in the
// editor and says, on its page and on its card, that the file keeps the
// other program's version; opening writes nothing. Left again, the file
// still keeps that version (both changed the transcript since the words'
// baseline) and the message stays, until the other program's change is
// taken back: then the words are written and the message goes.
class WorkbenchRefusedSaveTest : public WorkbenchOutsideEditTest {
protected:
    static void saveOutside(const QString& record, QString text, OutsideSave how)
    {
        switch (how) {
        case OutsideSave::inPlace:
            return saveByAnotherProgram(record, text, false);
        case OutsideSave::byRename:
            return saveByAnotherProgram(record, text, true);
        case OutsideSave::swapFile: {
            // As vim does: a swap file beside the record while it edits,
            // then the record written in place.
            const QFileInfo info(record);
            const QString swap = info.dir().filePath(u'.' + info.fileName() + QStringLiteral(".swp"));
            QFile swapFile(swap);
            ASSERT_TRUE(swapFile.open(QIODevice::WriteOnly));
            swapFile.write("b0VIM 9.0");
            swapFile.close();
            ASSERT_NO_FATAL_FAILURE(saveByAnotherProgram(record, text, false));
            ASSERT_TRUE(QFile::remove(swap));
            return;
        }
        case OutsideSave::backupRename: {
            // As editors that keep a backup do: the record renamed to its
            // backup, a new file written at its name, the backup removed.
            const QString backup = record + u'~';
            ASSERT_TRUE(QFile::rename(record, backup));
            QFile out(record);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text.toUtf8());
            out.close();
            ASSERT_TRUE(QFile::remove(backup));
            return;
        }
        case OutsideSave::crlf:
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            text.replace(u'\n', QStringLiteral("\r\n"));
            return saveByAnotherProgram(record, text, false);
        }
    }
    std::optional<QString> cardNotice(const Store& store) const
    {
        const auto& notices = fields().recordArchiveNotices;
        const auto found = notices.find(CanonicalPath::standardized(store.directory()));
        if (found == notices.end())
            return std::nullopt;
        return found->second.text(settings->appLanguage());
    }
    // Until the record's page says `message`, no leave under way, and the
    // submitter's work done.
    void waitUntilThePageSays(const QString& message)
    {
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return !viewDrafts().isLeaving() && viewModel.rawEditError() == message;
        })) << viewModel.rawEditError().value_or(QString()).toStdString();
        submitter->waitUntilIdle();
        settle();
    }
    // The record's back button, as the person leaves: the page's own leave,
    // which saves and hands the record over on its queue, then home.
    void backToHome()
    {
        view->state().update([](Fields& f) { f.rawEditorFocused = false; });
        viewDrafts().leave([this] { navigation.setPage(WorkbenchPage::home); });
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return !viewDrafts().isLeaving() && navigation.page() == WorkbenchPage::home;
        }));
        submitter->waitUntilIdle();
        settle();
    }
    // The record's card, as the person opens it: the page's leave runs
    // first (for the record still bound while home shows), then the record
    // is read back and shown.
    void openFromCard(const Store& store)
    {
        // The record may be on screen already (bound while home shows, or
        // shown again by a restart): only the open asked once the leave is
        // over says the card's open happened.
        const auto opened = std::make_shared<bool>(false);
        viewDrafts().leave([this, opened, item = itemOf(store)] {
            navigation.setPage(WorkbenchPage::workspace);
            coordinator->openHistoricalSessionFromHistoryCard(item, true, true);
            *opened = true;
        });
        const QString directory = CanonicalPath::standardized(store.directory());
        EXPECT_TRUE(waitUntil([&] {
            settle();
            const std::optional<QString>& active = viewModel.activeSessionDirectory();
            return *opened && !viewDrafts().isLeaving() && active && CanonicalPath::standardized(*active) == directory
                && !viewModel.isOpeningHistoricalSession() && !viewModel.insights().displayedInsightItems().isEmpty();
        }));
        submitter->waitUntilIdle();
        settle();
    }
    // The record of `store` written, then opened; the person retitles it
    // `mine` while another program saves it titled `theirs`, until the page
    // says the conflict. `record` is the record's file.
    void retitleWhileAnotherProgramDoes(
        const Store& store, QString& record, const QString& mine, const QString& theirs)
    {
        submitterTellsRefusals = true;
        makeSubmitter();
        shownView();
        ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
        archive.readBackBy([this](const QString& directory) {
            return LongSessionRecordArchive::readBackArchivedDocument(directory, records, false);
        });
        openInView(store);
        LongSessionRecordTitleEditing& titles = *view->recordPage()->titleEditing();
        titles.beginSessionTitleEdit();
        view->state().update([&](Fields& f) { f.sessionTitleDraft = mine; });
        QString text = fileText(record);
        ASSERT_TRUE(text.contains(QStringLiteral("# Release planning\n"))) << text.toStdString();
        text.replace(QStringLiteral("# Release planning\n"), QStringLiteral("# ") + theirs + u'\n');
        ASSERT_NO_FATAL_FAILURE(saveByAnotherProgram(record, text, false));
        titles.commitSessionTitleEdit();
        ASSERT_NO_FATAL_FAILURE(
            waitUntilThePageSays(Error(RecordLibraryError::conflict()).message(settings->appLanguage())));
    }
    // The application ends and starts again over the same files: a new
    // submitter and a new window.
    void restart()
    {
        finishWindowWork();
        view.reset();
        makeSubmitter();
        shownView();
        submitter->waitUntilIdle();
        settle();
    }
};

class WorkbenchRefusedSaveReopenTest : public WorkbenchRefusedSaveTest,
                                       public ::testing::WithParamInterface<RefusedSaveReopen> { };

TEST_P(WorkbenchRefusedSaveReopenTest, thePersonsWordsAndTheRefusalAreThereWhenTheRecordIsOpenedAgain)
{
    const RefusedSaveReopen& c = GetParam();
    submitterTellsRefusals = true;
    makeSubmitter();
    shownView();
    const QString keptAside = Error(RecordLibraryError::conflict()).message(settings->appLanguage());
    const Store store = meetingWithInsights();
    const Store other = meetingWithInsights();
    QString record;
    ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
    // As in the application: going home or to the list reads the records
    // back, and a card's open reads its record back first.
    archive.reconcileBy([this] {
        return LongSessionRecordArchive::reconcileArchivedDocuments(std::nullopt, base(), true, records, false);
    });
    archive.readBackBy([this](const QString& directory) {
        return LongSessionRecordArchive::readBackArchivedDocument(directory, records, false);
    });
    openInView(store);
    view->state().update([](Fields& f) { f.rawEditorFocused = true; });
    settle();

    QStringList typed;
    QString outside;
    for (int n = 1; n <= c.saves; ++n) {
        SCOPED_TRACE(n);
        test::owners(viewModel).transcript().editErrorCleared();
        typed.append(QStringLiteral(" Typedword%1.").arg(n));
        typeInView(fields().rawEditDraft + typed.last());
        QString text = fileText(record);
        const qsizetype transcript = text.indexOf(QStringLiteral("We agreed"));
        ASSERT_GE(transcript, 0) << text.toStdString();
        text.insert(transcript, QStringLiteral("Outside paragraph %1.\n\n").arg(n));
        ASSERT_NO_FATAL_FAILURE(saveOutside(record, text, c.save));
        outside = fileText(record);
        ASSERT_NO_FATAL_FAILURE(waitUntilThePageSays(keptAside));
        for (const QString& word : std::as_const(typed))
            EXPECT_TRUE(fields().rawEditDraft.contains(word)) << fields().rawEditDraft.toStdString();
    }

    // Back to home: the card says it; the file holds the other program's
    // version, as the merge keeps it.
    view->state().update([](Fields& f) { f.rawEditorFocused = false; });
    ASSERT_NO_FATAL_FAILURE(backToHome());
    EXPECT_EQ(cardNotice(store), std::optional(keptAside)) << "the card says nothing";
    EXPECT_EQ(fileText(record), outside);
    // Another record is opened and left meanwhile: the refused words stay
    // journaled, the other program's version in the file, the card saying it.
    openFromCard(other);
    ASSERT_NO_FATAL_FAILURE(backToHome());
    EXPECT_EQ(fileText(record), outside) << "the words were written over the other program's version";
    EXPECT_EQ(cardNotice(store), std::optional(keptAside)) << "the card stopped saying it";

    const auto expectReopened = [&](const char* when) {
        SCOPED_TRACE(when);
        openFromCard(store);
        for (const QString& word : std::as_const(typed))
            EXPECT_TRUE(fields().rawEditDraft.contains(word)) << fields().rawEditDraft.toStdString();
        EXPECT_TRUE(fields().editorOwnsWorkingDraft);
        EXPECT_EQ(viewModel.rawEditError(), std::optional(keptAside)) << "the page says nothing";
        EXPECT_EQ(cardNotice(store), std::optional(keptAside)) << "the card says nothing";
        EXPECT_EQ(fileText(record), outside) << "opening wrote the file";
    };
    if (c.restart) {
        ASSERT_NO_FATAL_FAILURE(restart());
        EXPECT_EQ(cardNotice(store), std::optional(keptAside)) << "the card says nothing after the restart";
        expectReopened("after a restart");
    } else {
        expectReopened("opened again");
    }
    // Left again: the file still keeps the other program's version (both
    // sides changed the transcript since the words' baseline), the words
    // stay the editor's and the refusal is still said.
    ASSERT_NO_FATAL_FAILURE(backToHome());
    EXPECT_EQ(fileText(record), outside) << "the words were written over the other program's version";
    EXPECT_EQ(cardNotice(store), std::optional(keptAside)) << "the card stopped saying it";
    expectReopened("opened after leaving it again");
    ASSERT_NO_FATAL_FAILURE(backToHome());
    EXPECT_EQ(fileText(record), outside) << "the words were written over the other program's version";

    // The other program's change is taken back (its paragraphs removed
    // again): the words reach the file and the refusal is over.
    QString reverted = fileText(record);
    reverted.remove(u'\r');
    for (int n = 1; n <= c.saves; ++n)
        reverted.remove(QStringLiteral("Outside paragraph %1.\n\n").arg(n));
    ASSERT_NE(reverted, fileText(record));
    ASSERT_NO_FATAL_FAILURE(saveByAnotherProgram(record, reverted, false));
    openFromCard(store);
    for (const QString& word : std::as_const(typed))
        EXPECT_TRUE(fields().rawEditDraft.contains(word)) << fields().rawEditDraft.toStdString();
    ASSERT_NO_FATAL_FAILURE(backToHome());
    const QString saved = fileText(record);
    for (const QString& word : std::as_const(typed))
        EXPECT_TRUE(saved.contains(word)) << saved.toStdString();
    EXPECT_FALSE(saved.contains(QStringLiteral("Outside paragraph"))) << saved.toStdString();
    EXPECT_EQ(cardNotice(store), std::nullopt) << "the card still says it";
    openFromCard(store);
    EXPECT_EQ(viewModel.rawEditError(), std::nullopt) << "the page still says it";
    for (const QString& word : std::as_const(typed))
        EXPECT_TRUE(fields().rawEditDraft.contains(word)) << fields().rawEditDraft.toStdString();
    ASSERT_NO_FATAL_FAILURE(backToHome());
}

INSTANTIATE_TEST_SUITE_P(Roads, WorkbenchRefusedSaveReopenTest,
    ::testing::Values(RefusedSaveReopen { "inPlace_reopened", OutsideSave::inPlace, 1, false },
        RefusedSaveReopen { "inPlace_restarted", OutsideSave::inPlace, 1, true },
        RefusedSaveReopen { "byRename_reopened", OutsideSave::byRename, 1, false },
        RefusedSaveReopen { "byRename_restarted", OutsideSave::byRename, 1, true },
        RefusedSaveReopen { "swapFile_reopened", OutsideSave::swapFile, 1, false },
        RefusedSaveReopen { "swapFile_restarted", OutsideSave::swapFile, 1, true },
        RefusedSaveReopen { "backupRename_reopened", OutsideSave::backupRename, 1, false },
        RefusedSaveReopen { "backupRename_restarted", OutsideSave::backupRename, 1, true },
        RefusedSaveReopen { "crlf_reopened", OutsideSave::crlf, 1, false },
        RefusedSaveReopen { "crlf_restarted", OutsideSave::crlf, 1, true },
        RefusedSaveReopen { "typedThroughThreeSaves_reopened", OutsideSave::inPlace, 3, false },
        RefusedSaveReopen { "typedThroughThreeSaves_restarted", OutsideSave::inPlace, 3, true }),
    refusedSaveReopenName);

// The person retitles the record while another program gives it another
// title: the person's title stays on the page and in the session, said to
// be kept from the file, which keeps the other program's title; leaving,
// opening again and a restart change neither, until the other program's
// title goes.
TEST_F(WorkbenchRefusedSaveReopenTest, aTitleTypedWhileAnotherProgramRetitlesTheRecordStaysThePersons)
{
    const QString keptAside = Error(RecordLibraryError::conflict()).message(AppLanguage::en);
    const Store store = meetingWithInsights();
    QString record;
    const QString mine = QStringLiteral("Release planning, agreed");
    const QString theirs = QStringLiteral("Budget and release");
    ASSERT_NO_FATAL_FAILURE(retitleWhileAnotherProgramDoes(store, record, mine, theirs));
    const QString outside = fileText(record);

    const auto mineKept = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(viewModel.sessionTitle(), mine) << "on the page";
        EXPECT_EQ(loaded(store).displayTitle, std::optional(mine)) << "in the manifest";
        EXPECT_EQ(fileText(record), outside) << "the other program's title was written over";
    };
    mineKept("once met");
    ASSERT_NO_FATAL_FAILURE(backToHome());
    EXPECT_EQ(cardNotice(store), std::optional(keptAside)) << "the card says nothing";
    mineKept("after leaving");
    openFromCard(store);
    EXPECT_EQ(viewModel.rawEditError(), std::optional(keptAside)) << "the page says nothing";
    mineKept("opened again");
    ASSERT_NO_FATAL_FAILURE(restart());
    openFromCard(store);
    EXPECT_EQ(viewModel.rawEditError(), std::optional(keptAside)) << "the page says nothing after a restart";
    mineKept("after a restart");

    // The other program's title goes back: the person's reaches the file.
    QString back = fileText(record);
    back.replace(QStringLiteral("# ") + theirs + u'\n', QStringLiteral("# Release planning\n"));
    ASSERT_NO_FATAL_FAILURE(saveByAnotherProgram(record, back, false));
    ASSERT_NO_FATAL_FAILURE(backToHome());
    // (The record may take the person's title as its name now.)
    EXPECT_TRUE(fileText(recordOf(store)).contains(QStringLiteral("# ") + mine + u'\n'))
        << fileText(recordOf(store)).toStdString();
    EXPECT_EQ(cardNotice(store), std::nullopt) << "the card still says it";
    EXPECT_EQ(loaded(store).displayTitle, std::optional(mine));
}

// The person retitles the record while another program gives it another
// title; the other program then puts the title the person's edit began from
// back. Opened again (the record read back first), or after a restart, the
// page shows the person's title, and it reaches the file, the manifest and
// the card; the refusal is over.
TEST_F(WorkbenchRefusedSaveTest, thePersonsTitleIsWrittenWhenTheOtherProgramTakesItsTitleBack)
{
    const QString keptAside = Error(RecordLibraryError::conflict()).message(AppLanguage::en);
    for (const bool restarts : { false, true }) {
        SCOPED_TRACE(restarts ? "after a restart" : "opened again");
        const Store store = meetingWithInsights();
        QString record;
        const QString mine = QStringLiteral("Release planning, agreed");
        const QString theirs = QStringLiteral("Budget and release");
        ASSERT_NO_FATAL_FAILURE(retitleWhileAnotherProgramDoes(store, record, mine, theirs));
        ASSERT_TRUE(fields().refusingFileVersion);
        EXPECT_EQ(fields().refusingFileVersion->title, std::optional(theirs))
            << "the file's title is not shown";
        EXPECT_TRUE(panel().refusingFileTitle()->isVisibleTo(&panel()));
        ASSERT_NO_FATAL_FAILURE(backToHome());
        if (restarts) {
            ASSERT_NO_FATAL_FAILURE(restart());
        }

        // The other program's title goes back to the one the edit began from.
        QString back = fileText(record);
        back.replace(QStringLiteral("# ") + theirs + u'\n', QStringLiteral("# Release planning\n"));
        ASSERT_NO_FATAL_FAILURE(saveByAnotherProgram(record, back, false));
        openFromCard(store);
        EXPECT_EQ(viewModel.sessionTitle(), mine) << "the page took the old title back";
        EXPECT_EQ(loaded(store).displayTitle, std::optional(mine)) << "the manifest took the old title back";
        ASSERT_NO_FATAL_FAILURE(backToHome());
        const QString written = fileText(recordOf(store));
        EXPECT_TRUE(written.contains(QStringLiteral("# ") + mine + u'\n')) << written.toStdString();
        EXPECT_EQ(loaded(store).displayTitle, std::optional(mine));
        EXPECT_EQ(cardNotice(store), std::nullopt) << "the card still says it";
        finishWindowWork();
        view.reset();
    }
}

// Words the file turned down that the journal no longer holds: the page
// says where the copy of them is, a folder that holds them.
TEST_F(WorkbenchRefusedSaveReopenTest, wordsNoLongerJournaledAreSaidToBeInTheirRecoveryCopy)
{
    submitterTellsRefusals = true;
    makeSubmitter();
    shownView();
    const Store store = meetingWithInsights();
    QString record;
    ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
    openInView(store);
    const QString typed = QStringLiteral(" Typedword.");
    typeInView(fields().rawEditDraft + typed);
    QString text = fileText(record);
    text.insert(text.indexOf(QStringLiteral("We agreed")), kOutside + QStringLiteral("\n\n"));
    ASSERT_NO_FATAL_FAILURE(saveByAnotherProgram(record, text, false));
    ASSERT_NO_FATAL_FAILURE(leave());
    ASSERT_TRUE(cardNotice(store));

    // The journal lost the draft (written by an older version, say).
    finishWindowWork();
    view.reset();
    QJsonObject entry = journal(store.directory());
    ASSERT_TRUE(entry.contains(QStringLiteral("draft")));
    const QUrl keptIn(entry[QStringLiteral("refusal")].toObject()[QStringLiteral("keptIn")].toString());
    ASSERT_TRUE(keptIn.isLocalFile()) << "where the words went is not journaled";
    entry.remove(QStringLiteral("draft"));
    QFile out(journalFile(store.directory()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(QJsonDocument(entry).toJson());
    out.close();
    ASSERT_NO_FATAL_FAILURE(restart());

    openInView(store);
    const QString folder = keptIn.toLocalFile();
    EXPECT_EQ(viewModel.rawEditError(),
        std::optional(LongSessionRecordTexts::typedWordsKeptIn(settings->appLanguage(), folder)));
    bool found = false;
    QDirIterator copies(folder, QDir::Files, QDirIterator::Subdirectories);
    while (copies.hasNext())
        found = found || fileText(copies.next()).contains(typed);
    EXPECT_TRUE(found) << "the copy does not hold the words";
    EXPECT_FALSE(fields().rawEditDraft.contains(typed));
}

// A refusal of the record file found while the record is closed (its
// structure changed, or it was removed) is said where the person is when
// the save meets it, and on the record's page each time it is opened while
// it lasts, a restart included.
TEST_F(WorkbenchRefusedSaveReopenTest, aRefusalOfTheClosedRecordIsSaidEachTimeItIsOpenedWhileItLasts)
{
    enum class Change { transcriptHeading, titleLine, removed };
    struct Case {
        const char* name;
        Change change;
        LongSessionRecordArchive::ArchiveError said;
    };
    using ArchiveError = LongSessionRecordArchive::ArchiveError;
    const Case cases[] = {
        { "the transcript heading removed", Change::transcriptHeading, ArchiveError::archivedDocumentModified },
        { "the title line removed", Change::titleLine, ArchiveError::archivedDocumentModified },
        { "the file removed", Change::removed, ArchiveError::archivedDocumentMissing },
    };
    submitRetryDelay = std::chrono::seconds(30);
    submitterTellsRefusals = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeSubmitter();
        shownView();
        const QString said = Error(c.said).message(settings->appLanguage());
        const Store store = meetingWithInsights();
        QString record;
        ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
        if (c.change == Change::removed) {
            ASSERT_TRUE(QFile::remove(record));
        } else {
            QString text = fileText(record);
            const QString line = c.change == Change::transcriptHeading ? QStringLiteral("## Transcript\n")
                                                                       : QStringLiteral("# Release planning\n");
            ASSERT_TRUE(text.contains(line)) << text.toStdString();
            text.remove(line);
            ASSERT_NO_FATAL_FAILURE(saveByAnotherProgram(record, text, false));
        }
        const QString bytes = fileText(record);
        openInView(store);
        typeInView(fields().rawEditDraft + QStringLiteral(" Typedword."));
        ASSERT_NO_FATAL_FAILURE(leave());
        EXPECT_EQ(cardNotice(store), std::optional(said)) << "the card says nothing";
        for (int open = 1; open <= 2; ++open) {
            SCOPED_TRACE(open);
            openInView(store);
            EXPECT_EQ(viewModel.rawEditError(), std::optional(said)) << "the page says nothing";
            ASSERT_NO_FATAL_FAILURE(leave());
        }
        ASSERT_NO_FATAL_FAILURE(restart());
        EXPECT_EQ(cardNotice(store), std::optional(said)) << "the card says nothing after a restart";
        openInView(store);
        EXPECT_EQ(viewModel.rawEditError(), std::optional(said)) << "the page says nothing after a restart";
        ASSERT_NO_FATAL_FAILURE(leave());
        if (c.change == Change::removed)
            EXPECT_FALSE(QFileInfo::exists(record));
        else
            EXPECT_EQ(fileText(record), bytes) << "the file was written";
        finishWindowWork();
        view.reset();
    }
}

} // namespace velmora::test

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
    submitterTellsRefusals = true;
    makeSubmitter();
    shownView();
    const QString conflict = Error(RecordLibraryError::conflict()).message(settings->appLanguage());
    const Store store = meetingWithInsights();
    QString record;
    ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
    archive.reconcileBy([this] {
        return LongSessionRecordArchive::reconcileArchivedDocuments(
            std::nullopt, base(), true, records, false);
    });
    archive.readBackBy([this](const QString& directory) {
        return LongSessionRecordArchive::readBackArchivedDocument(directory, records, false);
    });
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
