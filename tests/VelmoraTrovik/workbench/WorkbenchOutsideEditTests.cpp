#include "VelmoraTrovik/workbench/WorkbenchOutsideEditTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velmora::test {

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
