/*
 * Checks the store's operations against real files, and the value rules of its manifest without
 * any. The store tests build a session through StoreTest, often plant a state with writeManifest
 * or writeBytes, run an operation, and compare the returned manifest with what is then on disk.
 * Where a call must change nothing, the manifest's bytes are taken before it and compared after
 * it. The aliases of StoreTest share its fixture and just sort the tests into named suites. The
 * LongSessionManifestValues tests fill in manifests by hand and ask them directly.
 */
#include "LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/files/FileError.h"

#include "support/LogCapture.h"

#include <QTimeZone>

#include <sys/stat.h>

#include <climits>
#include <thread>

namespace velmora::test {
namespace {

// Uses lstat, so a symbolic link is judged itself and not its target. A path that can't be read
// gives 0, which matches none of the expected modes.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type and keeps the permission and special bits: a regular file's 0100600
    // becomes 0600.
    return st.st_mode & 07777;
}

// A file system that notes each removal, and fails them when told.
class NotedRemovals final : public GateFileManager {
public:
    explicit NotedRemovals(bool fail) : GateFileManager([] { return AppLanguage::en; }), m_fail(fail) { }
    std::expected<void, FileError> removeItem(const QString& path) override
    {
        // Noted before the outcome is decided, so a refused removal is listed too.
        removed.append(path);
        if (m_fail)
            return std::unexpected(FileError::fromErrno(EACCES, FileAccess::write, path));
        // Without `fail` the real removal takes place, so a test can also check that the file is
        // gone.
        return GateFileManager::removeItem(path);
    }
    QStringList removed;

private:
    bool m_fail;
};

using LongSessionStoreFiles = StoreTest;

TEST_F(LongSessionStoreFiles, WritesGoThroughStagingNamesAndLeaveOnlyPrivateFilesBehind)
{
    const Store store = storeAt(newSessionDirectory());
    // The manifest needs its folder; a text file creates it.
    Manifest manifest;
    // Filled in by hand, because create() would already have made the folder this test needs to be
    // missing.
    manifest.sessionID = QUuid::createUuid();
    manifest.startedAt = utc(2026, 1, 1);
    manifest.updatedAt = utc(2026, 1, 1);
    // The session folder doesn't exist yet, and writing a manifest must report that rather than
    // make the folder. The text file written next does make it, after which the same manifest goes
    // through.
    const Result<void> early = store.writeManifest(manifest);
    ASSERT_FALSE(early);
    ASSERT_TRUE(early.error().as<FileError>());
    EXPECT_TRUE(early.error().as<FileError>()->isNoSuchFile());
    ASSERT_TRUE(store.replaceTextFile(store.rawURL(), QStringLiteral("文字")));
    ASSERT_TRUE(store.writeManifest(manifest));
    manifest.terminal = true;
    // A second write, this time over an existing manifest, so replacing is covered as well as
    // creating.
    ASSERT_TRUE(store.writeManifest(manifest));

    // The exact list shows that no staging file outlives a successful write.
    EXPECT_EQ(entriesOf(store.directory()), QStringList({ "manifest.json", "raw.txt" }));
    EXPECT_EQ(readText(store.rawURL()), QStringLiteral("文字"));
    EXPECT_EQ(loaded(store).terminal, true);
    // Folders and files are open to their owner alone, and the comparison is exact, so one extra
    // bit for group or others fails it.
    EXPECT_EQ(modeOf(store.directory()), mode_t(0700));
    EXPECT_EQ(modeOf(base()), mode_t(0700));
    EXPECT_EQ(modeOf(store.manifestURL()), mode_t(0600));
    EXPECT_EQ(modeOf(store.rawURL()), mode_t(0600));

    // A staging file a crash left behind is overwritten by the next write.
    writeBytes(store.manifestURL() + QStringLiteral(".tmp"), "{half");
    ASSERT_TRUE(store.writeManifest(manifest));
    // The planted "manifest.json.tmp" must be gone again, taken up by the write instead of
    // blocking it.
    EXPECT_EQ(entriesOf(store.directory()), QStringList({ "manifest.json", "raw.txt" }));
}

TEST_F(LongSessionStoreFiles, ALeftoverTextStagingFileGoesThroughTheGateAndAKeptOneIsLogged)
{
    const Store store = storeAt(newSessionDirectory());
    ASSERT_TRUE(store.replaceTextFile(store.rawURL(), QStringLiteral("one")));
    const QString staging = store.rawURL() + QStringLiteral(".tmp");
    {
        NotedRemovals noting(false);
        // An environment of its own swaps in the noting file manager and keeps the fixture's clock
        // and records.
        const Store::Environment removing { clock, noting, records };
        writeBytes(staging, "leftover");
        LogCapture log;
        ASSERT_TRUE(
            Store(store.directory(), removing).replaceTextFile(store.rawURL(), QStringLiteral("two")));
        // Exactly one removal goes through the file manager: the leftover. "raw.txt" itself is
        // replaced without being removed first.
        EXPECT_EQ(noting.removed, QStringList({ staging }));
        EXPECT_FALSE(log.contains(QStringLiteral("preserved staging file")));
        EXPECT_EQ(readText(store.rawURL()), QStringLiteral("two"));
        EXPECT_FALSE(QFileInfo::exists(staging));
    }
    {
        // The gate keeps the file: the write still happens, over it.
        NotedRemovals failing(true);
        const Store::Environment refusing { clock, failing, records };
        const Store refused(store.directory(), refusing);
        writeBytes(staging, "leftover");
        LogCapture log;
        // A leftover that can't be removed costs a log line, not the write: the new text still has
        // to reach "raw.txt".
        ASSERT_TRUE(refused.replaceTextFile(store.rawURL(), QStringLiteral("three")));
        EXPECT_TRUE(
            log.contains(QStringLiteral("LongSession: preserved staging file after cleanup failed path=")));
        EXPECT_EQ(readText(store.rawURL()), QStringLiteral("three"));
    }
}

using LongSessionStoreCreation = StoreTest;

TEST_F(LongSessionStoreCreation, TheIdentityComesFromAUuidFolderNameAndAbsentKeysStayOut)
{
    const QString uuidName = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // The folder's name is a UUID, so it becomes the session's identity; create() makes the
    // folder.
    const Store named = storeAt(base() + u'/' + uuidName);
    const Result<Manifest> created = named.create(utc(2026, 1, 2, 3, 4, 5), std::nullopt, std::nullopt);
    ASSERT_TRUE(created);
    // Compared byte for byte, which pins the order of the keys, dates in whole seconds, and the
    // rule that an absent title, folder name or audio source has no key at all, not a null. The
    // empty segment list is still written.
    EXPECT_EQ(readBytes(named.manifestURL()),
        QByteArray(
            R"({"sessionID":"0F8FAD5B-D9CB-469F-A165-70867728950E","startedAt":"2026-01-02T03:04:05Z",)"
            R"("updatedAt":"2026-01-02T03:04:05Z","segments":[],"terminal":false,"rawCharacterCount":0,)"
            R"("structuredCharacterCount":0})"));
    // What create() returns must be what a load reads back, with no field lost on the way.
    EXPECT_EQ(loaded(named), *created);

    const Store plain = storeAt(base() + QStringLiteral("/not-a-uuid"));
    const Result<Manifest> other
        = plain.create(utc(2026, 1, 2), QStringLiteral("Work"), LongSessionAudioSource::microphoneAndSystem);
    ASSERT_TRUE(other);
    // A folder name that is no UUID can't supply the identity, yet the session must still get one.
    EXPECT_FALSE(other->sessionID.isNull());
    EXPECT_TRUE(QFileInfo(plain.directory()).isDir());
    EXPECT_EQ(loaded(plain).liveAudioSourceRaw, QStringLiteral("microphoneAndSystem"));
    EXPECT_EQ(loaded(plain).recordFolderName, QStringLiteral("Work"));
}

using LongSessionStoreSegments = StoreTest;

TEST_F(LongSessionStoreSegments, ACompletedSegmentIsReplacedByAnythingButAFailure)
{
    struct Case {
        const char* stored;
        const char* incoming;
        bool replaced;
    };
    // The first three rows hold the rule: a completed text isn't lost to a later failure. An
    // "empty" or "queued" record does replace it. The last two rows show that a stored record
    // which isn't completed has no such protection.
    const Case cases[] = {
        { "completed", "failed", false },
        { "completed", "hitTokenLimit", false },
        { "completed", "unresolvedLanguage", false },
        { "completed", "empty", true },
        { "completed", "completed", true },
        { "completed", "queued", true },
        { "failed", "failed", true },
        { "empty", "hitTokenLimit", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " <- " + c.incoming);
        const Store store = createdStore();
        ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("old"), QString::fromUtf8(c.stored)) }));
        const Result<Manifest> merged
            = store.upsertSegments({ segment(0, QStringLiteral("new"), QString::fromUtf8(c.incoming)) });
        // An ignored record isn't an error: the merge succeeds in every row, and the text tells
        // what was kept.
        ASSERT_TRUE(merged);
        ASSERT_EQ(merged->segments.size(), 1);
        EXPECT_EQ(merged->segments[0].text, c.replaced ? QStringLiteral("new") : QStringLiteral("old"));
    }
}

TEST_F(LongSessionStoreSegments, MergesLeaveOneRecordPerIndexInIndexOrderAndRebuildTheTranscript)
{
    const Store store = createdStore();
    // Two stored records of one index (a hand-made manifest) collapse into the incoming one.
    Manifest manifest = loaded(store);
    // writeManifest stores the two records of index 1 as they are, which upsertSegments would not
    // leave behind.
    manifest.segments = { segment(1, QStringLiteral("a")), segment(1, QStringLiteral("b")) };
    ASSERT_TRUE(store.writeManifest(manifest));
    // The result is the manifest as it now reads from disk: dates in whole seconds.
    clock.setWallNow(utc(2026, 1, 2, 5, 0, 0, 750));
    // Handed over as 4, 1, 2 to show that the order comes from the index. The gap at 3 stays;
    // indices aren't renumbered.
    const Result<Manifest> merged = store.upsertSegments({ segment(4, QStringLiteral("four")),
        segment(1, QStringLiteral("one")), segment(2, QStringLiteral("two")) });
    ASSERT_TRUE(merged);
    QList<int> indices;
    for (const Segment& s : merged->segments)
        indices.append(s.index);
    EXPECT_EQ(indices, QList<int>({ 1, 2, 4 }));
    EXPECT_EQ(merged->segments[0].text, QStringLiteral("one"));
    // The clock stood at 750 milliseconds past the second, and the fraction is dropped.
    EXPECT_EQ(merged->updatedAt, utc(2026, 1, 2, 5));
    // Three, three and four letters; the two joining spaces in "one two four" aren't counted.
    EXPECT_EQ(merged->rawCharacterCount, 10);
    EXPECT_EQ(readText(store.rawURL()), QStringLiteral("one two four"));
    EXPECT_EQ(loaded(store), *merged);
}

TEST_F(LongSessionStoreSegments, AnEmptyMergeWritesNothing)
{
    const Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("x")) }));
    const QByteArray before = readBytes(store.manifestURL());
    // A year later, so a manifest written again with a new `updatedAt` could not have the same
    // bytes.
    clock.setWallNow(utc(2027, 1, 1));
    const Result<Manifest> merged = store.upsertSegments({});
    ASSERT_TRUE(merged);
    EXPECT_EQ(readBytes(store.manifestURL()), before);
    // Even with nothing to merge, the caller gets the current manifest.
    EXPECT_EQ(*merged, loaded(store));
    // A failure that a completed record ignores applies nothing either.
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("bad"), QStringLiteral("failed")) }));
    EXPECT_EQ(readBytes(store.manifestURL()), before);
    // The load's repairs still run: a "raw.txt" behind its segments catches up.
    writeBytes(store.rawURL(), "");
    ASSERT_TRUE(store.upsertSegments({}));
    // The emptied file is filled again from the stored segment, although the merge itself had
    // nothing to add.
    EXPECT_EQ(readText(store.rawURL()), QStringLiteral("x"));
}

TEST_F(LongSessionStoreSegments, OnlyAnEmptyFolderMayStartWithoutAManifest)
{
    clock.setWallNow(utc(2026, 2, 3, 4, 5, 6));
    const QString name = UuidText::format(QUuid::createUuid());
    const Store fresh = storeAt(base() + u'/' + name);
    // The folder doesn't exist yet, so this merge starts the session itself: identity from the
    // folder's name, start date from the clock.
    const Result<Manifest> started = fresh.upsertSegments({ segment(0, QStringLiteral("hi")) });
    ASSERT_TRUE(started);
    EXPECT_EQ(UuidText::format(started->sessionID), name);
    EXPECT_EQ(started->startedAt, utc(2026, 2, 3, 4, 5, 6));
    // No folder name was ever given, and none is made up.
    EXPECT_FALSE(started->recordFolderName);
    EXPECT_FALSE(started->terminal);
    EXPECT_EQ(readText(fresh.rawURL()), QStringLiteral("hi"));

    const Store cluttered = storeAt(newSessionDirectory());
    // One unknown file is enough to make the folder count as not empty.
    writeBytes(cluttered.directory() + QStringLiteral("/stray.wav"), "RIFF");
    const Result<Manifest> refused = cluttered.upsertSegments({ segment(0, QStringLiteral("hi")) });
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().as<FileError>());
    // The refusal is the plain error of a missing manifest, and the stray file stays alone in the
    // folder.
    EXPECT_TRUE(refused.error().as<FileError>()->isNoSuchFile());
    EXPECT_EQ(entriesOf(cluttered.directory()), QStringList({ "stray.wav" }));

    // An unreadable manifest is never overwritten by a fresh one.
    const Store broken = storeAt(newSessionDirectory());
    writeBytes(broken.manifestURL(), "{not json");
    const Result<Manifest> unreadable = broken.upsertSegments({ segment(0, QStringLiteral("hi")) });
    ASSERT_FALSE(unreadable);
    // A manifest that exists but can't be parsed gives a different error type from a missing one,
    // so the two cases can be told apart.
    EXPECT_TRUE(unreadable.error().as<JsonReadError>());
    EXPECT_EQ(readBytes(broken.manifestURL()), QByteArray("{not json"));
}

TEST_F(LongSessionStoreSegments, AnEditedTranscriptNoLongerFollowsTheSegments)
{
    const Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("spoken")) }));
    ASSERT_TRUE(store.commitEditedRaw(QStringLiteral("edited by hand"), utc(2026, 1, 2, 6), false));
    clock.setWallNow(utc(2026, 1, 2, 7));
    const Result<Manifest> merged = store.upsertSegments({ segment(1, QStringLiteral("more words")) });
    ASSERT_TRUE(merged);
    // The segments and `updatedAt` still move on; just the text and its count stay with the edit.
    EXPECT_EQ(merged->segments.size(), 2);
    EXPECT_EQ(merged->updatedAt, utc(2026, 1, 2, 7));
    // The count of "edited by hand" without its two spaces: 6 + 2 + 4.
    EXPECT_EQ(merged->rawCharacterCount, 12);
    EXPECT_EQ(readText(store.rawURL()), QStringLiteral("edited by hand"));
    EXPECT_EQ(readText(store.editedRawURL()), QStringLiteral("edited by hand"));

    // The explicit rebuild holds back as well.
    ASSERT_TRUE(store.rebuildRawFromSegments(merged->segments));
    // The rebuild reports success but leaves the edited text alone.
    EXPECT_EQ(readText(store.rawURL()), QStringLiteral("edited by hand"));
}

TEST_F(LongSessionStoreSegments, ReservingAnIndexShiftsTheSegmentsAtAndAboveIt)
{
    const Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(1, QStringLiteral("a")), segment(3, QStringLiteral("b")),
        segment(4, QStringLiteral("c")) }));
    const QByteArray before = readBytes(store.manifestURL());
    // The highest index is 4, so 5 is already free: the call succeeds and the manifest isn't
    // written again.
    ASSERT_TRUE(store.reserveSegmentIndexForInsertion(5));
    EXPECT_EQ(readBytes(store.manifestURL()), before);

    clock.setWallNow(utc(2026, 3, 1));
    // Moves 3 to 4 and 4 to 5, which frees 3 for the insertion, while 1 lies below it and stays.
    const Result<Manifest> shifted = store.reserveSegmentIndexForInsertion(3);
    ASSERT_TRUE(shifted);
    QList<int> indices;
    for (const Segment& s : loaded(store).segments)
        indices.append(s.index);
    EXPECT_EQ(indices, QList<int>({ 1, 4, 5 }));
    EXPECT_EQ(shifted->updatedAt, utc(2026, 3, 1));

    // No index can move past the largest one.
    Manifest top = loaded(store);
    // Written past the merge to put a record at the very top of the range.
    top.segments.append(segment(INT_MAX, QStringLiteral("z")));
    ASSERT_TRUE(store.writeManifest(top));
    const QByteArray full = readBytes(store.manifestURL());
    // Both calls would have to move INT_MAX up by one: 2 because it shifts everything above it,
    // INT_MAX because it shifts that record itself.
    for (const int index : { 2, INT_MAX }) {
        const Result<Manifest> refused = store.reserveSegmentIndexForInsertion(index);
        ASSERT_FALSE(refused);
        ASSERT_TRUE(refused.error().as<FileError>());
        // Running out of indices is reported with the out-of-space code.
        EXPECT_EQ(refused.error().as<FileError>()->fileCode(), FileErrorCode::NSFileWriteOutOfSpaceError);
        // The refusal is whole: records 4 and 5, which could have moved, keep their places too.
        EXPECT_EQ(readBytes(store.manifestURL()), full);
    }
}

TEST_F(LongSessionStoreSegments, ClosingSetsTerminalOnlyForAFinalStatus)
{
    struct Case {
        std::optional<QString> status;
        bool terminal;
        QString storedStatus;
    };
    // Without a status the session closes and keeps the stored "running". "incomplete" is stored
    // but leaves the session open, unlike "complete" and "failed".
    const Case cases[] = {
        { std::nullopt, true, QStringLiteral("running") },
        { QStringLiteral("complete"), true, QStringLiteral("complete") },
        { QStringLiteral("failed"), true, QStringLiteral("failed") },
        { QStringLiteral("incomplete"), false, QStringLiteral("incomplete") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.value_or(QStringLiteral("none")).toStdString());
        const Store store = createdStore();
        Manifest manifest = loaded(store);
        manifest.transcriptionStatus = QStringLiteral("running");
        // A stored duration, so the test can see that closing without one clears it instead of
        // keeping 99.
        manifest.durationSeconds = 99;
        ASSERT_TRUE(store.writeManifest(manifest));
        ASSERT_TRUE(store.markTerminal(utc(2026, 1, 2, 8), std::nullopt, 17, c.status));
        const Manifest closed = loaded(store);
        EXPECT_EQ(closed.terminal, c.terminal);
        EXPECT_EQ(closed.transcriptionStatus, c.storedStatus);
        EXPECT_EQ(closed.endedAt, utc(2026, 1, 2, 8));
        EXPECT_EQ(closed.updatedAt, utc(2026, 1, 2, 8));
        EXPECT_FALSE(closed.durationSeconds);
        // Taken from the caller as given; this session has no segments it could have been counted
        // from.
        EXPECT_EQ(closed.rawCharacterCount, 17);
    }
    // An edited transcript keeps its own count.
    const Store edited = createdStore();
    ASSERT_TRUE(edited.commitEditedRaw(QStringLiteral("abc"), utc(2026, 1, 2, 5), false));
    ASSERT_TRUE(edited.markTerminal(utc(2026, 1, 2, 8), 12.5, 400, QStringLiteral("complete")));
    // The caller's 400 is passed over for the three characters of "abc", while the duration is
    // still taken from the call.
    EXPECT_EQ(loaded(edited).rawCharacterCount, 3);
    EXPECT_EQ(loaded(edited).durationSeconds, 12.5);
}

TEST_F(LongSessionStoreSegments, TwoWritersOfOneSessionLoseNothing)
{
    const Store store = createdStore();
    constexpr int kSegments = 40;
    std::thread segments([&] {
        // A Store of its own for each thread, so this covers two stores working on one folder, not
        // two calls on one object.
        const Store mine = storeAt(store.directory());
        // A failed ASSERT ends this thread's lambda and not the test; the final segment count
        // would then fall short as well.
        for (int i = 0; i < kSegments; ++i)
            ASSERT_TRUE(mine.upsertSegments({ segment(i, QStringLiteral("w%1").arg(i)) }));
    });
    std::thread closer([&] {
        const Store mine = storeAt(store.directory());
        for (int i = 0; i < kSegments; ++i) {
            ASSERT_TRUE(
                mine.markTerminal(utc(2026, 1, 3, 0, 0, i), double(i), 0, QStringLiteral("incomplete")));
            // Far above the indices 0 to 39, so it shifts nothing and merely adds another
            // operation that competes with the merges.
            ASSERT_TRUE(mine.reserveSegmentIndexForInsertion(INT_MAX - 1));
        }
    });
    // Both threads must be done before the load below, or it could read a state in between.
    segments.join();
    closer.join();
    const Manifest final = loaded(store);
    // If one writer stored a manifest it had read before the other's write, a segment or a closing
    // field would be missing here.
    EXPECT_EQ(final.segments.size(), kSegments);
    // The closer's last round is 39, and both its end date and its duration must be the ones that
    // stay.
    EXPECT_EQ(final.endedAt, utc(2026, 1, 3, 0, 0, kSegments - 1));
    EXPECT_EQ(final.durationSeconds, double(kSegments - 1));
    EXPECT_EQ(final.transcriptionStatus, QStringLiteral("incomplete"));
    EXPECT_EQ(final.recordFolderName, QStringLiteral("Work"));
}

using LongSessionStoreSourceAudio = StoreTest;

TEST_F(LongSessionStoreSourceAudio, TheCopyIsNamedAfterTheSourceExtensionAndNeverReplaced)
{
    const Store store = createdStore();
    const QString source = home.root() + QStringLiteral("/meeting.M4A");
    // 3 << 20 is 3,145,728 bytes, far from the five bytes the source is given later, so the size
    // alone shows which content the copy holds.
    writeBytes(source, QByteArray(3 << 20, 'a'));
    const Result<QString> copy = store.persistSourceAudio(source);
    ASSERT_TRUE(copy);
    // The extension keeps its capitals; it isn't turned into "m4a".
    EXPECT_EQ(*copy, store.directory() + QStringLiteral("/source_audio.M4A"));
    EXPECT_EQ(readBytes(*copy), readBytes(source));
    // The source is copied, not moved.
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_EQ(Store::findSourceAudioURL(store.directory()), *copy);

    writeBytes(source, "other");
    const Result<QString> again = store.persistSourceAudio(source);
    // A second copy into the same session is refused with a file-exists error, and the first keeps
    // its full size.
    ASSERT_FALSE(again);
    ASSERT_TRUE(again.error().as<FileError>());
    EXPECT_TRUE(again.error().as<FileError>()->isFileExists());
    EXPECT_EQ(readBytes(*copy).size(), 3 << 20);

    const Store bare = createdStore();
    const QString noExtension = home.root() + QStringLiteral("/recording");
    writeBytes(noExtension, "x");
    // A source without an extension still gets one on its copy: "audio".
    EXPECT_EQ(bare.persistSourceAudio(noExtension), bare.directory() + QStringLiteral("/source_audio.audio"));
    EXPECT_EQ(entriesOf(bare.directory()), QStringList({ "manifest.json", "source_audio.audio" }));

    EXPECT_FALSE(Store::findSourceAudioURL(home.root() + QStringLiteral("/missing")));
    const Store exact = createdStore();
    writeBytes(exact.directory() + QStringLiteral("/source_audio"), "x");
    // The bare name without an extension is found too.
    EXPECT_EQ(
        Store::findSourceAudioURL(exact.directory()), exact.directory() + QStringLiteral("/source_audio"));
    // A folder holding just a manifest has no source audio, and neither has a missing folder.
    EXPECT_FALSE(Store::findSourceAudioURL(createdStore().directory()));
}

TEST(LongSessionManifestValues, CompletionCountsAcceptableSegmentsThenTheStatus)
{
    struct Case {
        QList<std::pair<const char*, const char*>> segments; // status, error
        std::optional<QString> status;
        bool terminal;
        bool complete;
    };
    // A failed segment with this error counts as acceptable, as if it had been empty; "timeout"
    // below doesn't.
    const char* kEngineEmpty = "engine_empty_input_detected=silence";
    // With no segments and no status, `terminal` decides. Acceptable segments with the status
    // "complete" are enough even while `terminal` is false. One unacceptable segment spoils the
    // result, and so does the status "incomplete" when the segment itself is fine.
    const Case cases[] = {
        { {}, std::nullopt, true, true },
        { {}, std::nullopt, false, false },
        { { { "completed", nullptr }, { "empty", nullptr } }, QStringLiteral("complete"), false, true },
        { { { "failed", kEngineEmpty } }, QStringLiteral("complete"), true, true },
        { { { "failed", "timeout" } }, QStringLiteral("complete"), true, false },
        { { { "hitTokenLimit", nullptr } }, std::nullopt, true, false },
        { { { "completed", nullptr } }, QStringLiteral("incomplete"), true, false },
    };
    for (const Case& c : cases) {
        Manifest manifest;
        for (const auto& [status, error] : c.segments) {
            // The size before the append is the next index, so the records are numbered from 0.
            Segment s
                = segment(int(manifest.segments.size()), QStringLiteral("x"), QString::fromUtf8(status));
            if (error)
                s.error = QString::fromUtf8(error);
            manifest.segments.append(s);
        }
        manifest.transcriptionStatus = c.status;
        manifest.terminal = c.terminal;
        // Prints the row's position in the table, since the rows have no names.
        EXPECT_EQ(manifest.isTranscriptionComplete(), c.complete) << &c - cases;
    }
}

TEST(LongSessionManifestValues, CharactersOnADayComeFromTheBatchesWhenThereAreAny)
{
    FakeClock clock;
    // A calendar in UTC puts the day's edge at midnight UTC, which the dates below rely on.
    const Calendar calendar(clock, QTimeZone::utc(), QStringLiteral("en_US_POSIX"));
    Manifest manifest;
    manifest.startedAt = utc(2026, 1, 2, 9);
    manifest.rawCharacterCount = 50;
    // Without batches the whole count belongs to the day the session started, so any hour of
    // January 2 gives 50 and January 3 gives 0.
    EXPECT_EQ(manifest.recordedCharacterCount(utc(2026, 1, 2, 23), calendar), 50);
    EXPECT_EQ(manifest.recordedCharacterCount(utc(2026, 1, 3, 1), calendar), 0);
    manifest.recordingBatches = QList<Store::RecordingBatch> {};
    // An empty list isn't the same as no list: the batches now decide, and having none gives 0
    // instead of 50.
    EXPECT_EQ(manifest.recordedCharacterCount(utc(2026, 1, 2, 23), calendar), 0);
    manifest.recordingBatches = QList<Store::RecordingBatch> {
        { QUuid::createUuid(), {}, {}, 0, { { utc(2026, 1, 2, 9), 30 }, { utc(2026, 1, 3, 8), 7 } } },
        { QUuid::createUuid(), {}, {}, 0, { { utc(2026, 1, 3, 22), 5 } } },
    };
    // 7 from the first batch and 5 from the second; the 30 belong to January 2. One batch can
    // spread over several days.
    EXPECT_EQ(manifest.recordedCharacterCount(utc(2026, 1, 3), calendar), 12);

    EXPECT_EQ(manifest.historySortDate(), utc(2026, 1, 2, 9));
    manifest.lastRecordedAt = utc(2026, 2, 1);
    // The last recording's date goes before the start date once there is one.
    EXPECT_EQ(manifest.historySortDate(), utc(2026, 2, 1));
}

TEST(LongSessionManifestValues, TheDisplayTitleFallsBackToTheFileNameThenTheNeutralTitle)
{
    Manifest manifest;
    manifest.startedAt = utc(2026, 3, 7, 9, 5);
    manifest.displayTitle = QStringLiteral("  \n ");
    // The blank title counts as none, and just the last extension is cut: "team.sync.m4a" gives
    // "team.sync".
    EXPECT_EQ(manifest.resolvedDisplayTitle(AppLanguage::en, QStringLiteral("team.sync.m4a")),
        QStringLiteral("team.sync"));
    // An empty file name and an absent one both lead to the neutral title, made from the language
    // and the start date.
    EXPECT_EQ(manifest.resolvedDisplayTitle(AppLanguage::en, QString()),
        LongSessionL10n::defaultNeutralSessionTitle(AppLanguage::en, manifest.startedAt));
    EXPECT_EQ(manifest.resolvedDisplayTitle(AppLanguage::zhCN, std::nullopt),
        LongSessionL10n::defaultNeutralSessionTitle(AppLanguage::zhCN, manifest.startedAt));
    manifest.displayTitle = QStringLiteral(" 周会 ");
    // A real title wins over the file name and loses the spaces around it.
    EXPECT_EQ(
        manifest.resolvedDisplayTitle(AppLanguage::en, QStringLiteral("x.wav")), QStringLiteral("周会"));
}

} // namespace
} // namespace velmora::test
