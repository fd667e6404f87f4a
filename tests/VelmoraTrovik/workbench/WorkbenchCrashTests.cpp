/*
 * Kills a real process to check that a typed draft outlives it. The parent test starts this same
 * executable with a filter for the child test and passes the session and journal folders in
 * environment variables. The child types, waits until the draft is in the journal, prints a word
 * and stays alive; the parent kills it on that word. The parent then opens its own view on the
 * session and expects the child's text in the editor.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <iostream>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

// Its presence is what tells the child test to run; in an ordinary run it is unset and that test
// skips itself.
const char* const kJournalVariable = "VELMORA_WORKBENCH_CRASH_JOURNAL";
const char* const kSessionVariable = "VELMORA_WORKBENCH_CRASH_SESSION";
// Both processes use this one constant, so the child need not report what it typed. It is the
// parent's session text "Spoken words." with a sentence added.
const QString kTyped = QStringLiteral("Spoken words. Typed before the crash.");

} // namespace

// The child's side: a workbench over the parent's session and journal whose
// user typed into the transcript; it waits for its own 2-second checkpoint
// timer to write the draft, says so, and then stays until it is killed.
TEST_F(WorkbenchViewTest, CrashChildHoldsAnEditedDraft)
{
    if (!qEnvironmentVariableIsSet(kJournalVariable))
        GTEST_SKIP() << "runs only as the child of the crash test";
    const QString journalFolder = qEnvironmentVariable(kJournalVariable);
    const QString session = qEnvironmentVariable(kSessionVariable);
    // Made over the parent's journal folder before the view is shown, so the checkpoint lands
    // where the parent's window will look for it.
    submitter = std::make_unique<LongRecordSubmitter>(
        LongRecordSubmitter::Environment { journalFolder, clock, records, std::nullopt });
    shownView();
    probe.bindHistoricalSession(probe.prepareHistoricalSession(itemOf(storeAt(session))));
    settle();
    ASSERT_EQ(fields().rawEditDirectory, session);
    typeInView(kTyped);
    ASSERT_TRUE(fields().editorOwnsWorkingDraft);
    const QString journalFile
        = journalFolder + u'/' + LongRecordSubmitter::key(session) + QStringLiteral(".json");
    // A file that is missing, unreadable or not valid JSON gives an empty string, which differs
    // from kTyped, so the poll just goes on.
    const auto journaledText = [&] {
        QFile file(journalFile);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QJsonDocument::fromJson(file.readAll())
            .object()[QStringLiteral("draft")]
            .toObject()[QStringLiteral("text")]
            .toString();
    };
    // Nothing but the timer writes the checkpoint here.
    ASSERT_TRUE(waitUntil([&] { return journaledText() == kTyped; }, 60000));
    // The output goes to a pipe, where it would be buffered; std::endl flushes it so that the
    // waiting parent sees the word.
    std::cout << "CHECKPOINTED" << std::endl;
    // Keeps the draft held in a living process. The limit lets a child that is never killed end by
    // itself.
    waitUntil([] { return false; }, 600000);
}

TEST_F(WorkbenchViewTest, aDraftCheckpointedBeforeACrashIsAdoptedByTheNextWindow)
{
    const Store store = finishedSession(QStringLiteral("Spoken words."));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kJournalVariable), journalDirectory());
    environment.insert(QString::fromLatin1(kSessionVariable), store.directory());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // Forwards only the error output; standard output stays readable here for the word the child
    // prints.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=WorkbenchViewTest.CrashChildHoldsAnEditedDraft") });
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray said;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Output is gathered over the passes, as the word may arrive in pieces. A child that
            // ended early also stops the wait, and the assertion below then prints what it said.
            said += child.readAllStandardOutput();
            return said.contains("CHECKPOINTED") || child.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_TRUE(said.contains("CHECKPOINTED")) << said.toStdString();
    // Killed while it still holds the draft: nothing was saved or handed over.
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    // SIGKILL cannot be caught, so no destructor or save on exit ran in the child; CrashExit
    // confirms that the signal ended it.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    shownView();
    bindToView(store);
    EXPECT_EQ(fields().rawEditDraft, kTyped);
    // The baseline is the view model's text and not the adopted draft, so the typed sentence still
    // counts as an edit.
    EXPECT_EQ(fields().rawEditBaseline, viewModel.formattedRawText());
    EXPECT_TRUE(fields().editorOwnsWorkingDraft);
}

} // namespace velmora::test
