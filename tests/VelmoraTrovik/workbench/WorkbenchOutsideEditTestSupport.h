#pragma once

// What the cases of a record another program edits, and of the saves a
// file system or another program turns down, share: the finished session
// whose record the window writes, the ways another program saves it, and the
// window's roads in and out of it.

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
#include "support/FinishedInsightState.h"
#include "support/LongSessionOwnersFixture.h"

#include "VelmoraBase/files/CanonicalPath.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::test {

inline const QString kTranscript = QStringLiteral("We agreed to ship the first version on Wednesday.\n"
                                                  "The budget review moves to the end of the month.");
inline const QString kOutside = QStringLiteral("A paragraph another program wrote.");

// Another program's save of `path`: the text replaced in place, or written
// beside it and renamed over it.
inline void editOutside(const QString& path, bool byRename, const QString& paragraph = kOutside,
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
inline const char* const kSmallRootVariable = "VELMORA_WORKBENCH_SMALL_ROOT";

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
            m.insights = finishedInsightState(item, kTranscript.size(),
                QStringLiteral("The release date and the budget review were settled."), utc(2026, 1, 2, 3, 20));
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
    // The window over a submitter that tells the refusals it meets.
    void showWithRefusalsTold()
    {
        submitterTellsRefusals = true;
        makeSubmitter();
        shownView();
    }
    // As in the application: going home or to the list reads the records
    // back, and a card's open reads its record back first.
    void readRecordsBackOnTheWaysIn()
    {
        archive.reconcileBy([this] {
            return LongSessionRecordArchive::reconcileArchivedDocuments(std::nullopt, base(), true, records, false);
        });
        readRecordBackOnOpening();
    }
    void readRecordBackOnOpening()
    {
        archive.readBackBy([this](const QString& directory) {
            return LongSessionRecordArchive::readBackArchivedDocument(directory, records, false);
        });
    }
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

// How another program saves the record over the person's typing.
enum class OutsideSave { inPlace, byRename, swapFile, backupRename, crlf };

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
        showWithRefusalsTold();
        ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
        readRecordBackOnOpening();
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

} // namespace velmora::test
