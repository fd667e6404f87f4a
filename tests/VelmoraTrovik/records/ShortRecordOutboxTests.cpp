/*
 * Drives the short-record outbox end to end in sandboxed folders: text goes in through the enqueue
 * calls, a pass carries it to the journal, the working copy and the day file under the records
 * root, and the assertions read those files back from disk. OutboxHarness hands the engine a fixed
 * clock, a scope, recorders for notices and diagnoses, and a writer that can hold or fail root
 * writes before or after the real ShortRecordArchive::outboxWrite runs. A restart is played by
 * building a second harness over the same data folder, and a crash by a child process that kills
 * itself. Order matters throughout: a test flushes or polls before it reads a file, and sets a
 * hook or fault before it enqueues the text meant to meet it.
 */
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxJournal.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/Sha256.h"

#include "support/FakeCloudDrive.h"
#include "support/ScopedTestHome.h"
#include "support/UnprivilegedRun.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <semaphore>

#include <sys/stat.h>

using namespace velmora;
using Outbox = ShortRecordOutboxEngine;
using Journal = ShortRecordOutboxJournal;

namespace {

// The engine's clock stands still at this moment, and the expected headings follow from it:
// 09:15:00 by default. UTC keeps the time zone of the machine out of the results.
const QDateTime kMorning = QDateTime(QDate(2025, 6, 3), QTime(9, 15, 0), QTimeZone::utc());
const QString kDay = QStringLiteral("2025-06-03");

// A file that can't be opened and an empty one both come back as empty bytes, so tests that must
// tell them apart also ask QFile::exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content and creates missing parent folders. The ASSERT returns from this
// helper alone: after a failed open the calling test is marked as failed but runs on. The bytes
// are flushed when `file` goes out of scope, so a caller can read them back at once.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Keeps just the permission bits. A path that can't be read gives 0, which fails a comparison with
// 0700 or 0600 instead of passing unnoticed.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// One call of the engine's notify operation. The tests expect localSaved to be false with
// "localWrite", where the text wasn't stored, and true with "archiveConflict" and "archiveWrite",
// where the journal still holds it.
struct Notice {
    bool localSaved;
    QString kind;
    bool cloud;
};

// One outbox over a sandboxed data folder and records root. The root write
// can be held or wrapped through `rootWriteHook`.
class OutboxHarness {
public:
    // Without an override the scope is a local one: the root path, no account, cloud off. The
    // operations capture `this`, so the harness has to stay where it was built for as long as the
    // engine may call them.
    explicit OutboxHarness(QString dataFolder, QString root, std::optional<Journal::Scope> scopeOverride = {})
        : m_dataFolder(std::move(dataFolder)), m_root(std::move(root)), m_scope(std::move(scopeOverride))
    {
        QDir().mkpath(m_root);
        Outbox::Operations ops;
        ops.scope = [this]() -> std::expected<Journal::Scope, Error> {
            return m_scope.value_or(Journal::Scope { m_root, std::nullopt, false });
        };
        ops.enabled = [] { return true; };
        // Passes run beside the test's own thread, which may read the notices while one is under
        // way, so both sides take the lock.
        ops.notify = [this](bool saved, const QString& kind, bool cloud) {
            std::lock_guard lock(m_mutex);
            m_notices.push_back({ saved, kind, cloud });
        };
        // Flattened to stage:domain:code, so one string carries the whole diagnosis.
        ops.diagnose = [this](const QString& stage, const QString& domain, int code) {
            std::lock_guard lock(m_mutex);
            m_diagnoses.push_back(stage + ":" + domain + ":" + QString::number(code));
        };
        ops.now = [] { return kMorning; };
        ops.dataFolder = m_dataFolder;
        ops.rootAccess = [](const QString& path) -> std::expected<std::shared_ptr<const RootAccess>, Error> {
            auto opened = RootAccess::open(path);
            if (!opened)
                return std::unexpected(Error(opened.error()));
            return std::make_shared<const RootAccess>(std::move(*opened));
        };
        ops.cloudDrive = drive.operations();
        // Stands between the engine and the real archive writer. A call that carries no records
        // root goes straight through, so the hook, the fault and the count apply just to writes
        // aimed at the records root.
        ops.writer = [this](const QString& text, const std::optional<QString>& expected, const QString& file,
                         const QString& root, const std::optional<ShortRecordArchive::RecordsRoot>& records,
                         const ShortRecordArchive::Validate& validate) -> std::expected<void, Error> {
            if (!records)
                return ShortRecordArchive::outboxWrite(text, expected, file, root, records, validate);
            // Counted before the hook and the fault, so a write that is held or made to fail
            // counts as well. A count of 0 therefore means that the pass didn't even try.
            ++rootWrites;
            if (rootWriteHook)
                rootWriteHook();
            // Read once, after the hook has returned: both checks below see the same value, even
            // if the test changes the fault during the write.
            const RootWriteFault fault = rootWriteFault.load();
            if (fault == RootWriteFault::beforeWriting)
                return std::unexpected(Error(FileError::posix(EIO, file)));
            // With afterWriting the file really changes and the engine is told EIO all the same. A
            // write that failed by itself keeps its own error.
            auto written = ShortRecordArchive::outboxWrite(text, expected, file, root, records, validate);
            if (written && fault == RootWriteFault::afterWriting)
                return std::unexpected(Error(FileError::posix(EIO, file)));
            return written;
        };
        // Built last, in the constructor's body, when the members that the callbacks reach already
        // exist. That is why the engine is held in an optional.
        outbox.emplace(std::move(ops), gate);
    }

    // Returns a copy taken under the lock, so a test can go through it while a pass adds more. Two
    // calls may give different lists.
    std::vector<Notice> notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    std::vector<QString> diagnoses() const
    {
        std::lock_guard lock(m_mutex);
        return m_diagnoses;
    }

    Journal::Scope scope() const { return m_scope.value_or(Journal::Scope { m_root, std::nullopt, false }); }
    // Each scope has its own folder, named by its key, so two roots or two accounts share no
    // journal and no working copy.
    QString scopeFolder() const { return outbox->directory() + "/" + scope().key(); }
    QString dayFile() const { return m_root + "/Short Records/" + kDay + ".md"; }
    // Decodes what is on disk at this moment, not what the engine holds in memory. A journal that
    // doesn't decode gives nullopt, so tests check for a value before they use it.
    std::optional<Journal> journalOnDisk() const
    {
        auto decoded = Journal::decode(readFile(scopeFolder() + "/journal.json"));
        return decoded ? std::optional(*decoded) : std::nullopt;
    }

    // `minute` is the minute within the nine o'clock hour: 20 gives (20 - 15) * 60 = 300 seconds
    // after kMorning, hence the heading 09:20:00. The default of 15 is kMorning itself.
    void append(const QString& text, const QString& id, int minute = 15)
    {
        outbox->enqueueAppend(text, id, kMorning.addSecs((minute - 15) * 60), AppLanguage::en,
            velmora::ShortRecordOutbox::TextKind::processed, QTimeZone::utc());
    }

    test::FakeCloudDrive drive;
    GateFileManager gate { [] { return AppLanguage::en; } };
    std::atomic<int> rootWrites { 0 };
    // Called on the thread that does the root write, just before the write, and may block it.
    // Unlike the fault it isn't atomic, so set it while no root write can be starting.
    std::function<void()> rootWriteHook;
    // A root write that fails, before the file changed or after it did (as a
    // crash before the confirmation leaves it).
    enum class RootWriteFault { none, beforeWriting, afterWriting };
    std::atomic<RootWriteFault> rootWriteFault { RootWriteFault::none };
    std::optional<Outbox> outbox;

private:
    QString m_dataFolder;
    QString m_root;
    std::optional<Journal::Scope> m_scope;
    mutable std::mutex m_mutex;
    std::vector<Notice> m_notices;
    std::vector<QString> m_diagnoses;
};

// Gives each test its own home. Tests that loop over cases make a further ScopedTestHome per
// round, so that no journal or day file carries over from one case to the next.
class ShortRecordOutboxEngineTest : public ::testing::Test {
protected:
    QString dataFolder() const { return home.dataHome() + "/Velmora"; }
    QString root() const { return home.root() + "/Velmora Records"; }

    test::ScopedTestHome home;
};

} // namespace

TEST(ShortRecordOutboxJournal, EncodesInDeclarationOrderAndReadsItselfBack)
{
    // The length is given because the first byte is NUL, where a plain C string would end. The
    // bytes 00 FF 2F 61 aren't valid UTF-8 either, so the journal has to hold them as base64:
    // AP8vYQ==.
    const QByteArray account("\x00\xff/a", 4);
    Journal::Scope scope { "/home/u/Velmora Records", account, true };
    // The key is the SHA-256 in hex of the root path, a newline, the word cloud, a newline and the
    // raw account bytes. Spelling it out here pins the folder name on disk: with another formula,
    // existing journals would no longer be found under their scope.
    QByteArray keyBytes = QByteArray("/home/u/Velmora Records\ncloud\n") + account;
    EXPECT_EQ(scope.key(), Sha256::hexDigest(QByteArrayView(keyBytes)));
    // A missing account and the cloud switch each change the key, even though the root path is the
    // same.
    EXPECT_NE(scope.key(), (Journal::Scope { scope.rootPath, std::nullopt, true }).key());
    EXPECT_NE((Journal::Scope { scope.rootPath, std::nullopt, false }).key(),
        (Journal::Scope { scope.rootPath, std::nullopt, true }).key());

    Journal journal;
    journal.scope = scope;
    // The two revisions differ (2 and 1), so swapping the fields in the encoder would show in the
    // bytes.
    journal.entries.push_back({ "e1", "2025-06-03", "09:15:00", "UTC", "en", "a/b", "processed", 2, 1 });
    const QUuid id = QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
    Journal::Receipt receipt { "### 09:15:00\n\na/b\n", { { "e1", 1 } },
        { { "e1", { "09:15:00", "a/b", 0 } } } };
    journal.days["2025-06-03"]
        = Journal::Day { "/r/d.md", receipt, Journal::Submission { id, "/r/d.md", std::nullopt, receipt } };

    // Compared byte for byte: keys in declaration order rather than sorted, slashes escaped, and
    // the UUID in upper case without braces although it was parsed from lower case.
    const QByteArray expected
        = "{\"schema\":1,\"scope\":{\"rootPath\":\"\\/home\\/u\\/Velmora Records\","
          "\"account\":\"AP8vYQ==\",\"cloudEnabled\":true},\"entries\":[{\"id\":\"e1\","
          "\"day\":\"2025-06-03\",\"time\":\"09:15:00\",\"timeZoneIdentifier\":\"UTC\","
          "\"languageRaw\":\"en\",\"text\":\"a\\/b\",\"kind\":\"processed\",\"revision\":2,"
          "\"localRevision\":1}],\"days\":{\"2025-06-03\":{\"path\":\"\\/r\\/d.md\","
          "\"receipt\":{\"document\":\"### 09:15:00\\n\\na\\/b\\n\",\"revisions\":{\"e1\":1},"
          "\"locators\":{\"e1\":{\"time\":\"09:15:00\",\"text\":\"a\\/b\",\"ordinal\":0}}},"
          "\"pending\":{\"id\":\"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\",\"path\":\"\\/r\\/d.md\","
          "\"receipt\":{\"document\":\"### 09:15:00\\n\\na\\/b\\n\",\"revisions\":{\"e1\":1},"
          "\"locators\":{\"e1\":{\"time\":\"09:15:00\",\"text\":\"a\\/b\",\"ordinal\":0}}}}}}}";
    EXPECT_EQ(journal.encoded(), expected);
    const auto decoded = Journal::decode(journal.encoded());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, journal);

    // Readers take unescaped slashes and extra keys, and refuse a missing required key.
    QByteArray loose = expected;
    loose.replace("\\/", "/").replace("{\"schema\":1,", "{\"schema\":1,\"extra\":[1],");
    ASSERT_TRUE(Journal::decode(loose).has_value());
    EXPECT_EQ(*Journal::decode(loose), journal);
    // localRevision has no default when read. Without it the whole journal is refused, not just
    // the entry.
    QByteArray noLocal = expected;
    noLocal.replace(",\"localRevision\":1", "");
    EXPECT_FALSE(Journal::decode(noLocal).has_value());
}

TEST_F(ShortRecordOutboxEngineTest, AppendReachesWorkingCopyAndRootAndKeepsAnOutsideEdit)
{
    OutboxHarness h(dataFolder(), root());
    h.append("first thought", "e1");
    h.outbox->flushWritesForQuit();

    EXPECT_EQ(readFile(h.dayFile()), "### 09:15:00\n\nfirst thought\n");
    // The working copy inside the scope's folder holds the same bytes as the day file under the
    // root.
    EXPECT_EQ(readFile(h.scopeFolder() + "/working/Short Records/" + kDay + ".md"),
        "### 09:15:00\n\nfirst thought\n");
    // Folders and journal are closed to group and others, since they hold the dictated text.
    EXPECT_EQ(modeOf(h.scopeFolder()), 0700u);
    EXPECT_EQ(modeOf(h.outbox->directory()), 0700u);
    EXPECT_EQ(modeOf(h.scopeFolder() + "/journal.json"), 0600u);
    const auto journal = h.journalOnDisk();
    ASSERT_TRUE(journal.has_value());
    ASSERT_TRUE(journal->days.contains(kDay));
    // Once the root write is confirmed nothing is pending, and the receipt holds the document as
    // written. Later passes are judged against that receipt.
    EXPECT_FALSE(journal->days.at(kDay).pending.has_value());
    EXPECT_EQ(journal->days.at(kDay).receipt->document, "### 09:15:00\n\nfirst thought\n");

    // Another program edits the day file in place.
    QProcess sed;
    // Inserts a title above the first line. The expected result further down is built from the
    // bytes read back, so it doesn't depend on how sed lays out the inserted lines.
    sed.start("sed", { "-i", "1i # My morning\\n", h.dayFile() });
    ASSERT_TRUE(sed.waitForFinished());
    ASSERT_EQ(sed.exitCode(), 0);
    const QByteArray edited = readFile(h.dayFile());
    ASSERT_TRUE(edited.startsWith("# My morning\n"));

    h.append("second thought", "e2", 20);
    h.outbox->flushWritesForQuit();
    // The outside edit survives because the new entry is added at the end. The file already ends
    // in a newline, so one more makes the blank line before the heading.
    EXPECT_EQ(readFile(h.dayFile()), edited + "\n### 09:20:00\n\nsecond thought\n");
    EXPECT_TRUE(h.notices().empty());
}

TEST_F(ShortRecordOutboxEngineTest, ReplacementRewritesOnlyItsOwnEntry)
{
    OutboxHarness h(dataFolder(), root());
    h.append("draft", "e1");
    h.append("other", "e2", 20);
    h.outbox->flushWritesForQuit();
    // The replacement is trimmed before it is stored: the file ends up with "structured" without
    // the blanks, and e2 below it stays as it was.
    h.outbox->enqueueReplace("  structured  ", "e1", velmora::ShortRecordOutbox::TextKind::aiStructured);
    // An id that no journal holds has nothing to replace. It yields the one "localWrite" notice
    // expected below, with localSaved false, and adds nothing to the file.
    h.outbox->enqueueReplace("x", "never-appended", velmora::ShortRecordOutbox::TextKind::aiStructured);
    h.outbox->flushWritesForQuit();
    EXPECT_EQ(readFile(h.dayFile()), "### 09:15:00\n\nstructured\n\n### 09:20:00\n\nother\n");
    ASSERT_EQ(h.notices().size(), 1u);
    EXPECT_EQ(h.notices()[0].kind, "localWrite");
    EXPECT_FALSE(h.notices()[0].localSaved);
}

TEST_F(ShortRecordOutboxEngineTest, DeletedOrRewrittenDayFileIsReportedAndLeftAlone)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> change;
        // Tells a missing file from an empty one, which readFile alone can't do.
        std::optional<QByteArray> kept; // none: no file
    };
    const Case cases[] = {
        { "deleted", [](const QString& file) { QFile::remove(file); }, std::nullopt },
        { "rewritten", [](const QString& file) { writeFile(file, "### 08:00:00\n\nsomeone else\n"); },
            QByteArray("### 08:00:00\n\nsomeone else\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedTestHome caseHome;
        OutboxHarness h(caseHome.dataHome() + "/Velmora", caseHome.root() + "/R");
        h.append("draft", "e1");
        h.outbox->flushWritesForQuit();
        // Changed after the flush, so the engine's receipt still describes the former file. The
        // replacement must notice that its entry is gone and neither bring the file back nor
        // overwrite the other text.
        c.change(h.dayFile());
        h.outbox->enqueueReplace("final", "e1", velmora::ShortRecordOutbox::TextKind::aiStructured);
        h.outbox->flushWritesForQuit();
        EXPECT_EQ(QFile::exists(h.dayFile()), c.kept.has_value());
        if (c.kept) {
            EXPECT_EQ(readFile(h.dayFile()), *c.kept);
        }
        ASSERT_FALSE(h.notices().empty());
        EXPECT_EQ(h.notices().back().kind, "archiveConflict");
        // The replacement isn't lost: it is stored locally although the day file wasn't touched.
        EXPECT_TRUE(h.notices().back().localSaved);
    }
}

// A day file another editor left in a shape that holds no readable entries
// keeps the next dictation in the journal, is reported and stays byte for
// byte as the editor left it; once it reads again the next pass writes the
// dictation. An old-Mac file (lone carriage returns) reads as it is.
TEST_F(ShortRecordOutboxEngineTest, ADayFileThatCannotBeReadKeepsItsDictationUntilItReadsAgain)
{
    struct Case {
        const char* name;
        QByteArray changed;
        QByteArray repaired; // empty: the changed file reads as it is
        QByteArray written;
    };
    // In the last case the carriage returns stay as they are and the new entry comes with line
    // feeds. That file ends in "\r" rather than "\n", so two newlines go before the heading, where
    // a file ending in "\n" gets one.
    const Case cases[] = {
        { "an emptied entry", "### 09:15:00\n\n", "### 09:15:00\n\nfirst thought\n",
            "### 09:15:00\n\nfirst thought\n\n### 09:20:00\n\nsecond thought\n" },
        { "a text with no heading", "Notes of the morning, first thought\n",
            "### 09:15:00\n\nNotes of the morning, first thought\n",
            "### 09:15:00\n\nNotes of the morning, first thought\n\n### 09:20:00\n\nsecond thought\n" },
        { "carriage returns only", "### 09:15:00\r\rfirst thought\r", "",
            "### 09:15:00\r\rfirst thought\r\n\n### 09:20:00\n\nsecond thought\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedTestHome caseHome;
        OutboxHarness h(caseHome.dataHome() + "/Velmora", caseHome.root() + "/R");
        h.append("first thought", "e1");
        h.outbox->flushWritesForQuit();
        ASSERT_EQ(readFile(h.dayFile()), "### 09:15:00\n\nfirst thought\n");
        writeFile(h.dayFile(), c.changed);

        h.append("second thought", "e2", 20);
        h.outbox->flushWritesForQuit();
        // The readable case ends here: the entry was added on the first try and there is nothing
        // to repair.
        if (c.repaired.isEmpty()) {
            EXPECT_EQ(readFile(h.dayFile()), c.written);
            EXPECT_TRUE(h.notices().empty());
            continue;
        }
        EXPECT_EQ(readFile(h.dayFile()), c.changed);
        ASSERT_EQ(h.notices().size(), 1u);
        EXPECT_EQ(h.notices()[0].kind, "archiveConflict");
        EXPECT_TRUE(h.notices()[0].localSaved);
        EXPECT_FALSE(h.notices()[0].cloud);
        const auto journal = h.journalOnDisk();
        ASSERT_TRUE(journal.has_value());
        ASSERT_EQ(journal->entries.size(), 2u);
        EXPECT_EQ(journal->entries[1].text, "second thought");
        ASSERT_TRUE(journal->days.contains(kDay));
        EXPECT_FALSE(journal->days.at(kDay).pending.has_value()) << "no write was started";
        // The receipt must not claim e2 while the file lacks it, or a later pass would take the
        // entry for written and leave it out.
        EXPECT_FALSE(journal->days.at(kDay).receipt->revisions.contains("e2"));

        // The next pass, with the file still unreadable, changes nothing.
        h.outbox->enqueueReconcile();
        h.outbox->flushWritesForQuit();
        EXPECT_EQ(readFile(h.dayFile()), c.changed);
        // The second pass finds the same obstacle and reports it again, so the count goes from 1
        // to 2.
        EXPECT_EQ(h.notices().size(), 2u);

        writeFile(h.dayFile(), c.repaired);
        h.outbox->enqueueReconcile();
        h.outbox->flushWritesForQuit();
        EXPECT_EQ(readFile(h.dayFile()), c.written);
        // Still 2: a pass that succeeds sends no notice.
        EXPECT_EQ(h.notices().size(), 2u);
        ASSERT_TRUE(h.journalOnDisk().has_value());
        // The receipt takes over the whole file, including what the editor changed, so the next
        // pass starts from the text that is really there.
        EXPECT_EQ(h.journalOnDisk()->days.at(kDay).receipt->document, QString::fromUtf8(c.written));
    }
}

TEST_F(ShortRecordOutboxEngineTest, RefusedEntryIsReportedAndNeverBlocksItsDay)
{
    OutboxHarness h(dataFolder(), root());
    // The text has a line of its own that looks like an entry heading. Written to the day file it
    // would read back as a second entry at 12:00:00, so it is refused when enqueued and doesn't
    // enter the journal.
    h.append("before\n### 12:00:00\nafter", "bad");
    h.append("fine", "good", 20);
    h.outbox->flushWritesForQuit();
    EXPECT_EQ(readFile(h.dayFile()), "### 09:20:00\n\nfine\n");
    ASSERT_EQ(h.notices().size(), 1u);
    EXPECT_EQ(h.notices()[0].kind, "localWrite");
    ASSERT_TRUE(h.journalOnDisk().has_value());
    EXPECT_EQ(h.journalOnDisk()->entries.size(), 1u);

    // A journal written before the check existed may hold such an entry.
    test::ScopedTestHome other;
    const QString data = other.dataHome() + "/Velmora";
    const QString otherRoot = other.root() + "/R";
    Journal old;
    old.scope = { otherRoot, std::nullopt, false };
    // Revision 1 with localRevision 0, and no days: neither entry has been written anywhere yet,
    // so the pass has to deal with both.
    old.entries.push_back({ "bad", kDay, "09:10:00", "UTC", "en", "x\n### 12:00:00\ny", "processed", 1, 0 });
    old.entries.push_back({ "good", kDay, "09:20:00", "UTC", "en", "fine", "processed", 1, 0 });
    // Seeded before the harness exists, in the folder named by the scope's key, which is where an
    // engine with that scope looks.
    writeFile(data + "/short-record-outbox/v1/" + old.scope.key() + "/journal.json", old.encoded());
    OutboxHarness restarted(data, otherRoot);
    restarted.outbox->enqueueReconcile();
    restarted.outbox->flushWritesForQuit();
    EXPECT_EQ(readFile(restarted.dayFile()), "### 09:20:00\n\nfine\n");
    // An entry found in an old journal is skipped with a diagnosis and without a notice, unlike
    // one refused when enqueued. The good entry of the same day is still written.
    EXPECT_TRUE(restarted.notices().empty());
    EXPECT_FALSE(restarted.diagnoses().empty());
}

// Root writes through whatever mode the folder has, so the refusal needs an
// ordinary account.
TEST_F(ShortRecordOutboxEngineTest, ARecordsFolderThatRefusesWritesKeepsTheDictationForTheNextPass)
{
    test::runUnprivileged([&] {
        OutboxHarness h(dataFolder(), root());
        h.append("first thought", "e1");
        h.outbox->flushWritesForQuit();
        const QString folder = QFileInfo(h.dayFile()).path();
        ASSERT_EQ(readFile(h.dayFile()), "### 09:15:00\n\nfirst thought\n");

        // 0555 leaves the folder readable but lets no file be created or renamed in it. The day
        // file's own mode is unchanged, and the write is still expected to fail.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        h.append("second thought", "e2", 20);
        h.outbox->flushWritesForQuit();
        EXPECT_EQ(readFile(h.dayFile()), "### 09:15:00\n\nfirst thought\n");
        ASSERT_EQ(h.notices().size(), 1u);
        // A refused write is "archiveWrite", apart from "archiveConflict", which stands for a file
        // whose content doesn't fit.
        EXPECT_EQ(h.notices()[0].kind, "archiveWrite");
        EXPECT_TRUE(h.notices()[0].localSaved);
        const auto journal = h.journalOnDisk();
        ASSERT_TRUE(journal.has_value());
        ASSERT_EQ(journal->entries.size(), 2u);
        EXPECT_EQ(journal->entries[1].text, "second thought");

        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        // Nothing is enqueued again: the second thought comes from the journal alone.
        h.outbox->enqueueReconcile();
        h.outbox->flushWritesForQuit();
        EXPECT_EQ(readFile(h.dayFile()), "### 09:15:00\n\nfirst thought\n\n### 09:20:00\n\nsecond thought\n");
        EXPECT_EQ(h.notices().size(), 1u);
    });
}

TEST_F(ShortRecordOutboxEngineTest, BadJournalsAreMovedAsideAndNewDictationsStillStored)
{
    const QString outboxFolder = dataFolder() + "/short-record-outbox/v1";
    Journal healthy;
    healthy.scope = { root() + "/Other", std::nullopt, false };
    // This journal belongs to another root. It must come through the test unchanged, which the
    // "kept" check near the end verifies.
    healthy.entries.push_back({ "shared", kDay, "09:00:00", "UTC", "en", "kept", "processed", 1, 1 });
    writeFile(outboxFolder + "/" + healthy.scope.key() + "/journal.json", healthy.encoded());

    // The same entry id now sits in a second journal, the one of the scope under test, so a
    // replacement by id has two candidates.
    Journal duplicateHolder = healthy;
    duplicateHolder.scope = { root(), std::nullopt, false };
    const QString ownKey = duplicateHolder.scope.key();
    writeFile(outboxFolder + "/" + ownKey + "/journal.json", duplicateHolder.encoded());

    // 64 characters, the length of a SHA-256 in hex, so the folder name has the form of a scope
    // key.
    const QString garbled = QString(64, QLatin1Char('a'));
    writeFile(outboxFolder + "/" + garbled + "/journal.json", "{not json");
    Journal future = healthy;
    // Well-formed JSON, but with schema 2, while this code writes 1.
    future.schema = 2;
    const QString futureKey = QString(64, QLatin1Char('b'));
    writeFile(outboxFolder + "/" + futureKey + "/journal.json", future.encoded());

    OutboxHarness h(dataFolder(), root());
    h.append("new one", "fresh", 20);
    // The id held by two journals is taken from the current scope's.
    h.outbox->enqueueReplace("replaced", "shared", velmora::ShortRecordOutbox::TextKind::aiStructured);
    h.outbox->flushWritesForQuit();

    EXPECT_EQ(readFile(h.dayFile()), "### 09:00:00\n\nreplaced\n\n### 09:20:00\n\nnew one\n");
    for (const QString& key : { garbled, futureKey }) {
        // The bad journal is renamed, not deleted, and no new journal.json appears beside it.
        const QStringList names = QDir(outboxFolder + "/" + key).entryList(QDir::Files);
        ASSERT_EQ(names.size(), 1) << key.toStdString();
        EXPECT_TRUE(names[0].startsWith("journal.unreadable-")) << names[0].toStdString();
    }
    EXPECT_EQ(Journal::decode(readFile(outboxFolder + "/" + healthy.scope.key() + "/journal.json"))
                  ->entries[0]
                  .text,
        "kept");
    // A lower bound, so further diagnoses don't break the test.
    EXPECT_GE(h.diagnoses().size(), 3u);
    // Neither the append nor the replacement may be reported as unsaved because of the bad
    // journals around them.
    for (const Notice& notice : h.notices())
        EXPECT_NE(notice.kind, "localWrite");
}

TEST_F(ShortRecordOutboxEngineTest, BurstDuringAPassGivesExactlyOneMorePass)
{
    OutboxHarness h(dataFolder(), root());
    std::binary_semaphore release(0);
    std::atomic<bool> holding { true };
    std::atomic<bool> entered { false };
    h.rootWriteHook = [&] {
        // exchange gives true just once, so the first root write is held and later ones pass
        // freely.
        if (holding.exchange(false)) {
            entered = true;
            release.acquire();
        }
    };
    h.append("one", "e1");
    // Wait until the first pass is inside its root write. Entries enqueued earlier could still
    // join that pass, and the count below would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return entered.load(); }));
    for (int i = 2; i <= 6; ++i)
        h.append("entry " + QString::number(i), "e" + QString::number(i), 15 + i);
    const QString working = h.scopeFolder() + "/working/Short Records/" + kDay + ".md";
    // All five later entries reach the working copy while the root write is still held, so local
    // storage doesn't wait for the root.
    ASSERT_TRUE(test::waitUntil([&] { return readFile(working).contains("entry 6"); }));
    release.release();
    h.outbox->flushWritesForQuit();
    // Six entries, two root writes: the held one with the first entry, then a single one that
    // takes the other five together.
    EXPECT_EQ(h.rootWrites.load(), 2);
    EXPECT_EQ(readFile(h.dayFile()), readFile(working));
}

TEST_F(ShortRecordOutboxEngineTest, FlushWaitsForTheRootOnlyWhenItIsLocal)
{
    {
        OutboxHarness local(dataFolder(), root());
        local.append("local root", "e1");
        local.outbox->flushWritesForQuit();
        // Read with no polling: for a local root the flush returns after the day file is written.
        // The block then ends this harness before another one uses the same data folder.
        EXPECT_EQ(readFile(local.dayFile()), "### 09:15:00\n\nlocal root\n");
    }
    const QByteArray account("account-1");
    const QString cloudRoot = home.root() + "/Cloud/Velmora Records";
    OutboxHarness cloud(dataFolder(), cloudRoot, Journal::Scope { cloudRoot, account, true });
    // The scope counts as writable while the drive reports the same account as the scope. The test
    // breaks that match further down.
    cloud.drive.setContainerPath(home.root() + "/Cloud");
    cloud.drive.setIdentity(account);
    std::binary_semaphore release(0);
    std::atomic<bool> entered { false };
    // Unlike the hook in the burst test, this one holds each root write, so it has to be removed
    // before the next append.
    cloud.rootWriteHook = [&] {
        entered = true;
        release.acquire();
    };
    cloud.append("cloud root", "c1");
    ASSERT_TRUE(test::waitUntil([&] { return entered.load(); }));
    // Returns although the pass is held in its write.
    cloud.outbox->flushWritesForQuit();
    // The hook runs before the write, so the file can't exist yet. Had the flush waited for the
    // cloud root, it would have hung here until the release.
    EXPECT_FALSE(QFile::exists(cloud.dayFile()));
    release.release();
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(cloud.dayFile()); }));

    // Another account: the scope may not be written, the entry stays journalled.
    cloud.drive.setIdentity(QByteArray("account-2"));
    cloud.rootWriteHook = {};
    cloud.append("second", "c2", 20);
    // Polled, because the flush doesn't wait for a cloud root and so gives no moment at which the
    // notice must have come.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto notices = cloud.notices();
        return !notices.empty() && notices.back().kind == "cloudWrite";
    }));
    EXPECT_EQ(readFile(cloud.dayFile()), "### 09:15:00\n\ncloud root\n");
}

// Runs as a child process: dies at the root write, before or after it.
TEST(ShortRecordOutboxChild, DiesAtTheRootWrite)
{
    const QByteArray mode = qgetenv("VELMORA_OUTBOX_CHILD");
    // In an ordinary run the variable isn't set and the test skips itself. Without this it would
    // kill the whole test program.
    if (mode.isEmpty())
        GTEST_SKIP() << "only as a child of CrashAroundTheRootWriteResumesAtRestart";
    OutboxHarness h(qEnvironmentVariable("VELMORA_OUTBOX_DATA"), qEnvironmentVariable("VELMORA_OUTBOX_ROOT"));
    if (mode == "before") {
        // SIGKILL can't be caught, so no destructor runs and nothing is tidied up. What the parent
        // finds is what had reached the disk by then.
        h.rootWriteHook = [] { ::raise(SIGKILL); };
    } else {
        // The text written here must equal what the engine would write for this entry, because the
        // restarted engine has to recognise it as its own finished write.
        h.rootWriteHook = [&h] {
            // Write for real, then die before the confirmation.
            const QString file = h.dayFile();
            h.rootWriteHook = {};
            (void)ShortRecordArchive::outboxWrite("### 09:15:00\n\nsurvives\n", std::nullopt, file,
                qEnvironmentVariable("VELMORA_OUTBOX_ROOT"), std::nullopt,
                [] { return std::expected<void, Error>(); });
            ::raise(SIGKILL);
        };
    }
    h.append("survives", "e1");
    h.outbox->flushWritesForQuit();
    // Reached just when the hook didn't run. The child then exits normally and the parent's
    // CrashExit check fails.
    FAIL() << "the root write was never reached";
}

TEST_F(ShortRecordOutboxEngineTest, CrashAroundTheRootWriteResumesAtRestart)
{
    for (const char* mode : { "before", "after" }) {
        SCOPED_TRACE(mode);
        test::ScopedTestHome caseHome;
        const QString data = caseHome.dataHome() + "/Velmora";
        const QString caseRoot = caseHome.root() + "/R";
        QDir().mkpath(caseRoot);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_OUTBOX_CHILD", mode);
        env.insert("VELMORA_OUTBOX_DATA", data);
        env.insert("VELMORA_OUTBOX_ROOT", caseRoot);
        child.setProcessEnvironment(env);
        // Starts this same program again, limited by the filter to the child test. The environment
        // tells it how to die and which folders to use.
        child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=ShortRecordOutboxChild.*" });
        ASSERT_TRUE(child.waitForFinished(test::kWaitTimeoutMs));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

        OutboxHarness h(data, caseRoot);
        // Read before anything is enqueued, so it shows the state the crash left. The submission
        // must already be in the journal, which means it is recorded before the root write starts.
        const auto before = h.journalOnDisk();
        ASSERT_TRUE(before.has_value());
        ASSERT_TRUE(before->days.at(kDay).pending.has_value());

        h.outbox->enqueueReconcile();
        h.outbox->flushWritesForQuit();
        EXPECT_EQ(readFile(h.dayFile()), "### 09:15:00\n\nsurvives\n");
        const auto after = h.journalOnDisk();
        ASSERT_TRUE(after.has_value());
        EXPECT_FALSE(after->days.at(kDay).pending.has_value());
        // The pending receipt becomes the confirmed one unchanged. It isn't computed afresh.
        EXPECT_EQ(after->days.at(kDay).receipt, before->days.at(kDay).pending->receipt);
        EXPECT_TRUE(h.notices().empty());
        // If the child died before writing, the restart writes once. If it died after, the file
        // already holds the submission, and the restart confirms it without a write.
        EXPECT_EQ(h.rootWrites.load(), std::string(mode) == "before" ? 1 : 0);
    }
}

// A submission left pending is written only over the file it was computed
// from; one that may already be in the file is never added a second time.
TEST_F(ShortRecordOutboxEngineTest, PendingSubmissionOverAChangedFileIsAConflictUnlessItsWriteIsStillTheStart)
{
    using Fault = OutboxHarness::RootWriteFault;
    // The full document of the second submission: the entry already in the file plus the one whose
    // write fails.
    const QByteArray written = "### 09:15:00\n\nmine\n\n### 09:30:00\n\nlater\n";
    struct Case {
        const char* name;
        Fault fault;
        // Takes the file as the first engine left it and gives the new content. Empty bytes stand
        // for removing the file.
        std::function<QByteArray(const QByteArray&)> change;
        bool conflict;
    };
    // What decides is whether the file still begins with the submitted document. A title above it
    // or an edited line breaks that; text added after its end doesn't, so the last case counts as
    // written.
    const Case cases[] = {
        { "written, then a title added above it", Fault::afterWriting,
            [](const QByteArray& file) { return "# My morning\n\n" + file; }, true },
        { "written, then one of its lines edited", Fault::afterWriting,
            [](QByteArray file) { return file.replace("mine", "my own"); }, true },
        { "never written, while someone else added an entry", Fault::beforeWriting,
            [](const QByteArray& file) { return file + "\n### 09:20:00\n\ntheirs\n"; }, true },
        { "never written, the file removed", Fault::beforeWriting,
            [](const QByteArray&) { return QByteArray(); }, true },
        { "written, then added to after its end", Fault::afterWriting,
            [](const QByteArray& file) { return file + "\n### 10:00:00\n\ntheirs\n"; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedTestHome caseHome;
        const QString data = caseHome.dataHome() + "/Velmora";
        const QString caseRoot = caseHome.root() + "/R";
        std::optional<Journal::Submission> pending;
        QByteArray changed;
        {
            OutboxHarness h(data, caseRoot);
            h.append("mine", "e1");
            h.outbox->flushWritesForQuit();
            // Set after the first flush, so "mine" is written and confirmed normally and just the
            // write with "later" fails.
            h.rootWriteFault = c.fault;
            h.append("later", "e2", 30);
            h.outbox->flushWritesForQuit();
            ASSERT_TRUE(h.journalOnDisk().has_value());
            pending = h.journalOnDisk()->days.at(kDay).pending;
            ASSERT_TRUE(pending.has_value());
            ASSERT_EQ(pending->receipt.document, QString::fromUtf8(written));
            // Shows that the two faults leave different files: with afterWriting the new entry is
            // there although an error was reported, with beforeWriting the old content stands.
            ASSERT_EQ(readFile(h.dayFile()),
                c.fault == Fault::afterWriting ? written : QByteArray("### 09:15:00\n\nmine\n"));
            changed = c.change(readFile(h.dayFile()));
            if (changed.isEmpty()) {
                ASSERT_TRUE(QFile::remove(h.dayFile()));
            } else {
                writeFile(h.dayFile(), changed);
            }
        }

        // The first harness is gone by now. The new one starts with no fault and a count of 0, and
        // knows the submission just from the journal.
        OutboxHarness restarted(data, caseRoot);
        restarted.outbox->enqueueReconcile();
        restarted.outbox->flushWritesForQuit();
        EXPECT_EQ(QFile::exists(restarted.dayFile()), !changed.isEmpty());
        EXPECT_EQ(readFile(restarted.dayFile()), changed) << "the pass leaves the file as it found it";
        const auto journal = restarted.journalOnDisk();
        ASSERT_TRUE(journal.has_value());
        const Journal::Day& day = journal->days.at(kDay);
        if (c.conflict) {
            const std::vector<Notice> notices = restarted.notices();
            EXPECT_EQ(notices.size(), 1u);
            if (!notices.empty()) {
                EXPECT_EQ(notices.back().kind, "archiveConflict");
                EXPECT_TRUE(notices.back().localSaved);
            }
            // In a conflict the submission is neither dropped nor confirmed, so it isn't lost
            // while the file and the journal disagree.
            EXPECT_EQ(day.pending, pending) << "the submission stays pending";
            EXPECT_EQ(restarted.rootWrites.load(), 0);
        } else {
            EXPECT_TRUE(restarted.notices().empty());
            EXPECT_FALSE(day.pending.has_value());
            ASSERT_TRUE(day.receipt.has_value());
            // The submission is confirmed without a write: its revisions move into the receipt.
            // The document isn't compared, because the file also holds the entry added after it.
            EXPECT_EQ(day.receipt->revisions, pending->receipt.revisions);
        }
    }
}
