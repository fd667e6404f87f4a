#include "VelmoraTrovik/workbench/WorkbenchOutsideEditTestSupport.h"

#include "VelmoraBase/files/UniqueFd.h"
#include "support/UnprivilegedRun.h"

#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::test {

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
    showWithRefusalsTold();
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

} // namespace velmora::test
