// A session handed over again while nothing it is made from changed is
// answered from its journal without reading the session; any change of a
// file, of what the hand-off adds, or a journal without a stamp is read.

#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"

#include <QFile>
#include <QJsonArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class UnchangedHandOffTest : public SubmitterTest {
protected:
    Submitter::SessionHandOff handOff(Boundary boundary = Boundary::sourceFinalized,
        const QStringList& languages = { u"en-US"_qs }) const
    {
        return { .sessionDirectory = session,
            .boundary = boundary,
            .language = LongSessionRecordLanguage(AppLanguage::en),
            .preferredLanguages = languages };
    }

    // Hands the session over and returns what was queued; fails the test on
    // an error.
    std::optional<Candidate> handOver(const Submitter::SessionHandOff& request)
    {
        const auto queued = submitter->enqueueSession(request);
        EXPECT_TRUE(queued) << (queued ? "" : queued.error().message(AppLanguage::en).toStdString());
        return queued ? *queued : std::nullopt;
    }

    QString recordFile() const
    {
        const auto state = Archive::loadState(session);
        return state ? state->filePath : QString();
    }

    static struct stat statusOf(const QString& path)
    {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
        return status;
    }

    static void setModificationTime(const QString& path, const timespec& modified)
    {
        const struct stat status = statusOf(path);
        const timespec times[2] = { status.st_atim, modified };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    // A second later than the file says now.
    static void touchLater(const QString& path)
    {
        timespec later = statusOf(path).st_mtim;
        later.tv_sec += 1;
        setModificationTime(path, later);
    }

    // Bytes that no read takes for the session's files, written over the
    // file in place, with its size, inode and modification time kept: a
    // hand-off that reads the session fails on them.
    static void trapKeepingItsStatus(const QString& path)
    {
        const struct stat before = statusOf(path);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const QByteArray garbage(qsizetype(before.st_size), '\xff');
        ASSERT_EQ(::write(fd, garbage.constData(), size_t(garbage.size())), ssize_t(garbage.size()));
        ::close(fd);
        setModificationTime(path, before.st_mtim);
        const struct stat after = statusOf(path);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }

    void trapSessionFiles()
    {
        const Store store = storeAt(session);
        trapKeepingItsStatus(store.manifestURL());
        trapKeepingItsStatus(store.rawURL());
    }

    // Rewrites the journal as a version without stamps wrote it.
    void dropStamps()
    {
        QJsonObject journal = journalObject(session);
        ASSERT_FALSE(journal.isEmpty());
        journal.remove(u"lastPublishedStamp"_qs);
        if (journal.contains(u"pending"_qs)) {
            QJsonObject pending = journal.value(u"pending"_qs).toObject();
            pending.remove(u"sourceStamp"_qs);
            journal.insert(u"pending"_qs, pending);
        }
        writeJournal(session, QJsonDocument(journal).toJson());
    }
};

// The drain's own hand-off was journaled and published through the archive;
// the window's hand-offs of the same end and of a derived result find the
// session as it was made from, read none of its files and journal nothing.
TEST_F(UnchangedHandOffTest, AnUnchangedSessionHandedOverAgainReadsNothingAndJournalsNothing)
{
    make(Submitter::Publisher {}, std::nullopt);
    ASSERT_TRUE(handOver(handOff()));
    submitter->waitUntilIdle();
    const QString record = recordFile();
    ASSERT_FALSE(record.isEmpty());
    const QByteArray written = recordText(record).toUtf8();
    EXPECT_TRUE(journalObject(session).contains(u"lastPublishedStamp"_qs));

    trapSessionFiles();
    journalWriteSteps = 0;
    for (const Boundary boundary : { Boundary::sourceFinalized, Boundary::derivedCompleted }) {
        SCOPED_TRACE(toString(boundary).toStdString());
        EXPECT_EQ(handOver(handOff(boundary)), std::nullopt);
        const auto awaited = QCoro::waitFor(submitter->enqueueSessionAsync(handOff(boundary)));
        ASSERT_TRUE(awaited);
        EXPECT_EQ(*awaited, std::nullopt);
    }
    submitter->waitUntilIdle();
    EXPECT_EQ(journalWriteSteps.load(), 0);
    EXPECT_EQ(recordText(record).toUtf8(), written);
}

// A candidate whose publication failed is still the journaled one: the
// same session handed over again is answered with it unread, and its
// publication is tried again as a queued duplicate would have it.
TEST_F(UnchangedHandOffTest, AnUnchangedSessionWhosePublicationFailedIsAnsweredWithItsCandidateAndTriedAgain)
{
    make(publisher.publisher(), std::nullopt);
    publisher.failNext(Error(SubmissionError::scopeChanged));
    const std::optional<Candidate> first = handOver(handOff());
    ASSERT_TRUE(first);
    submitter->waitUntilIdle();
    ASSERT_EQ(publisher.count(), 1u);
    ASSERT_TRUE(journalObject(session).contains(u"pending"_qs));

    trapSessionFiles();
    journalWriteSteps = 0;
    const std::optional<Candidate> again = handOver(handOff(Boundary::derivedCompleted));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
    submitter->waitUntilIdle();
    ASSERT_EQ(publisher.count(), 2u);
    EXPECT_EQ(publisher.attempts().back().id, first->id);
    // Only the publication's own bookkeeping was written.
    EXPECT_FALSE(journalObject(session).contains(u"pending"_qs));
    EXPECT_EQ(handOver(handOff()), std::nullopt);
}

// Each change of what the content is made from makes the next hand-off read
// the session and journal what it gives; once that is published, a repeat
// of it is unread again.
TEST_F(UnchangedHandOffTest, AHandOffAfterAChangeIsReadAndJournaled)
{
    make(Submitter::Publisher {}, std::nullopt);
    ASSERT_TRUE(handOver(handOff()));
    submitter->waitUntilIdle();
    const Store store = storeAt(session);
    const QString sameSize = u"Hello everyone, let us begin."_qs;
    ASSERT_EQ(sameSize.size(), kSubmitRaw.size());

    const struct {
        const char* change;
        std::function<void()> make;
        QStringList languages;
        // The raw text of the content queued; none: nothing new is queued.
        std::optional<QString> queuedRaw;
    } cases[] = {
        { "the transcript rewritten with the same size and a new time",
            [&] {
                writeText(store.rawURL(), sameSize);
                touchLater(store.rawURL());
            },
            { u"en-US"_qs }, sameSize },
        { "the transcript grown", [&] { writeText(store.rawURL(), sameSize + u" Then more."_qs); },
            { u"en-US"_qs }, sameSize + u" Then more."_qs },
        { "only the transcript's time", [&] { touchLater(store.rawURL()); }, { u"en-US"_qs }, std::nullopt },
        { "a clean-up written", [&] { writeText(store.cleanURL(), u"Clean words."_qs); }, { u"en-US"_qs },
            sameSize + u" Then more."_qs },
        { "the record file's time", [&] { touchLater(recordFile()); }, { u"en-US"_qs }, std::nullopt },
        { "other preferred languages", [] {}, { u"de-DE"_qs }, sameSize + u" Then more."_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        journalWriteSteps = 0;
        const std::optional<Candidate> queued = handOver(handOff(Boundary::derivedCompleted, c.languages));
        EXPECT_GT(journalWriteSteps.load(), 0);
        EXPECT_EQ(queued.has_value(), c.queuedRaw.has_value());
        if (queued && c.queuedRaw) {
            EXPECT_EQ(queued->content.rawText.trimmed(), *c.queuedRaw);
        }
        submitter->waitUntilIdle();

        journalWriteSteps = 0;
        EXPECT_EQ(handOver(handOff(Boundary::sourceFinalized, c.languages)), std::nullopt);
        EXPECT_EQ(journalWriteSteps.load(), 0);
        // Read after all, the session gives what was published.
        dropStamps();
        journalWriteSteps = 0;
        EXPECT_EQ(handOver(handOff(Boundary::sourceFinalized, c.languages)), std::nullopt);
        EXPECT_GT(journalWriteSteps.load(), 0);
        submitter->waitUntilIdle();
    }
}

// The drain's own hand-off failed before anything was journaled: the final
// state has no stamp to match, so the window's hand-off reads and journals
// it. A journal an older version wrote, without stamps, is read the same way.
TEST_F(UnchangedHandOffTest, AHandOffWithNoStampToMatchIsReadAndJournaled)
{
    make(publisher.publisher(), std::nullopt);
    failJournalWrites = true;
    EXPECT_FALSE(submitter->enqueueSession(handOff()));
    failJournalWrites = false;
    journalWriteSteps = 0;
    const std::optional<Candidate> queued = handOver(handOff(Boundary::derivedCompleted));
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->content.rawText.trimmed(), kSubmitRaw);
    EXPECT_GT(journalWriteSteps.load(), 0);
    submitter->waitUntilIdle();
    ASSERT_EQ(publisher.count(), 1u);

    // Pending after a failed publication, then published, each journaled
    // without its stamp.
    publisher.failNext(Error(SubmissionError::scopeChanged));
    writeText(storeAt(session).rawURL(), kSubmitRaw + u" Later."_qs);
    const std::optional<Candidate> later = handOver(handOff());
    ASSERT_TRUE(later);
    submitter->waitUntilIdle();
    ASSERT_EQ(publisher.count(), 2u);
    dropStamps();
    journalWriteSteps = 0;
    const std::optional<Candidate> pending = handOver(handOff());
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->id, later->id);
    EXPECT_GT(journalWriteSteps.load(), 0);
    submitter->waitUntilIdle();
    ASSERT_EQ(publisher.count(), 3u);

    dropStamps();
    journalWriteSteps = 0;
    EXPECT_EQ(handOver(handOff()), std::nullopt);
    EXPECT_GT(journalWriteSteps.load(), 0);
}

} // namespace
} // namespace velmora::test
