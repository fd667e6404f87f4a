/*
 * Follows a continuation of a finished session through the store: beginContinuation opens it,
 * upsertSegments and updateContinuationCapture feed it, and finishContinuation,
 * recoverInterruptedContinuation or a load that finds a mismatch closes it. What ties these calls
 * together is the journal file in the session folder, which holds the baseline manifest, the
 * transcript text expected on disk and the last checkpoint, and which exists while the
 * continuation is open. The tests read journal, manifest and transcript files back between the
 * calls, because a returned manifest alone would not show what a later start of the process finds.
 */
#include "LongSessionStoreTestSupport.h"

#include "support/LogCapture.h"

#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/files/AtomicFaultHook.h"

#include <climits>
#include <cmath>
#include <limits>

namespace velmora::test {
namespace {

using ContinuationError = Store::ContinuationError;

// One day after the recording built by finishedSession, so a baseline date and a continuation date
// can't be mistaken for each other.
const QDateTime kBegin = utc(2026, 1, 5, 10);

template <class T> bool failsWith(const Result<T>& result, ContinuationError error)
{
    // A success gives false before error() is reached, so the helper may be used on results that
    // might have succeeded.
    return !result && result.error().is(error);
}

class LongSessionContinuation : public StoreTest {
protected:
    // A finished recording with segments 0 to 7 and its transcript.
    Store finishedSession(int segments = 8)
    {
        // The session spans an hour, from 9 to 10, but its stored duration is 600 seconds. Totals
        // in the tests below start from that 600 and not from the difference of the dates.
        Store store = createdStore(utc(2026, 1, 4, 9));
        QList<Segment> records;
        // Each text has two characters, so n segments give a transcript of 2n characters, 16 for
        // the default of eight.
        for (int i = 0; i < segments; ++i)
            records.append(segment(i, QStringLiteral("旧%1").arg(i)));
        EXPECT_TRUE(store.upsertSegments(records));
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 4, 10), 600, 16, QStringLiteral("complete")));
        return store;
    }

    // A manual note as its creation leaves it: empty edited transcript.
    Store emptyNote()
    {
        Store store = storeAt(newSessionDirectory());
        EXPECT_TRUE(store.replaceTextFile(store.editedRawURL(), QString()));
        EXPECT_TRUE(store.replaceTextFile(store.rawURL(), QString()));
        Manifest manifest;
        manifest.isManualNote = true;
        // The folder name doubles as the session's identity, so it has to parse as a UUID.
        manifest.sessionID = QUuid::fromString(QFileInfo(store.directory()).fileName());
        manifest.startedAt = utc(2026, 1, 4);
        manifest.updatedAt = manifest.startedAt;
        manifest.endedAt = manifest.startedAt;
        manifest.rawEditedAt = manifest.startedAt;
        // The manifest is written by hand and without segments: the note is finished and complete
        // although nothing was ever recorded.
        manifest.terminal = true;
        manifest.durationSeconds = 0;
        manifest.transcriptionStatus = QStringLiteral("complete");
        LongSessionInsightState idle;
        idle.updatedAt = manifest.startedAt;
        manifest.insights = idle;
        EXPECT_TRUE(store.writeManifest(manifest));
        return store;
    }

    Store::ContinuationJournal journalOf(const Store& store) const
    {
        // A journal that can't be decoded is recorded as a failure and replaced by an empty one,
        // so the caller's comparisons fail one by one instead of reading a result without a value.
        const auto decoded = Store::ContinuationJournal::decode(readBytes(store.continuationJournalURL()));
        EXPECT_TRUE(decoded);
        return decoded.value_or(Store::ContinuationJournal {});
    }

    // Sets the time from which the recording batch later dates the segment's characters.
    static Segment queued(int index, const QString& text, const QDateTime& at,
        const QString& status = QStringLiteral("completed"))
    {
        Segment record = segment(index, text, status);
        record.queuedAt = at;
        return record;
    }
};

TEST(LongSessionContinuationText, JoiningCompletesAParagraphBreakAndLeavesBothTextsAsTheyAre)
{
    struct Case {
        const char* added;
        const char* baseline;
        const char* joined;
    };
    // The break is topped up to two line feeds and never cut down: "old\n" gains one, while
    // "old\n\n\n" keeps its three. A blank addition changes nothing, not even the end of the
    // baseline. An empty baseline gets no break, but a single space counts as text and does.
    // Spaces around either text survive.
    const Case cases[] = {
        { "new", "old", "old\n\nnew" },
        { "new", "old\n", "old\n\nnew" },
        { "new", "old\n\n", "old\n\nnew" },
        { "new", "old\n\n\n", "old\n\n\nnew" },
        { " new ", "old ", "old \n\n new " },
        { " \n\t", "old", "old" },
        { "", "old", "old" },
        { "new", "", "new" },
        { "new", " ", " \n\nnew" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Store::appendingContinuation(QString::fromUtf8(c.added), QString::fromUtf8(c.baseline)),
            QString::fromUtf8(c.joined))
            << c.added << " + " << c.baseline;
    }
}

TEST_F(LongSessionContinuation, OpeningNeedsABaselineTextAndNoOtherContinuation)
{
    // A recording whose transcript is blank has nothing to continue onto.
    const Store blank = createdStore();
    // The session does have a segment, but its text is spaces; what counts is the text, not the
    // number of segments.
    ASSERT_TRUE(blank.upsertSegments({ segment(0, QStringLiteral("  "), QStringLiteral("empty")) }));
    EXPECT_TRUE(failsWith(blank.beginContinuation(kBegin), ContinuationError::emptyOriginal));
    // The check comes before the journal is written, so a refused opening leaves no trace that
    // would make the session look continued.
    EXPECT_FALSE(QFileInfo::exists(blank.continuationJournalURL()));

    // A manual note may continue from nothing.
    const Store note = emptyNote();
    const Result<Store::ContinuationContext> fromNote = note.beginContinuation(kBegin);
    // The same emptiness that was refused above is accepted here, and the numbering and the
    // duration both start from zero.
    ASSERT_TRUE(fromNote);
    EXPECT_EQ(fromNote->baselineRaw, QString());
    EXPECT_EQ(fromNote->nextSegmentIndex, 0);
    EXPECT_EQ(fromNote->baseDurationSeconds, 0);

    const Store store = finishedSession();
    const Manifest before = loaded(store);
    const Result<Store::ContinuationContext> context = store.beginContinuation(kBegin);
    ASSERT_TRUE(context);
    // One past the largest index in use: segments 0 to 7 give 8. New segments must not fall below
    // it.
    EXPECT_EQ(context->nextSegmentIndex, 8);
    EXPECT_EQ(context->baseDurationSeconds, 600);
    // Segments are joined without a separator; the paragraph break appears only between baseline
    // and continuation.
    EXPECT_EQ(context->baselineRaw, QStringLiteral("旧0旧1旧2旧3旧4旧5旧6旧7"));
    const Store::ContinuationJournal journal = journalOf(store);
    EXPECT_EQ(journal.id, context->id);
    EXPECT_EQ(journal.baselineManifest, before);
    // The journal starts out expecting the baseline text, since nothing has been installed yet.
    // The capture begins as an empty span at kBegin, so even a continuation cut off before its
    // first checkpoint has an end and a duration.
    EXPECT_EQ(journal.expectedInstalledRaw, context->baselineRaw);
    EXPECT_EQ(journal.captureEndedAt, kBegin);
    EXPECT_EQ(journal.batchDurationSeconds, 0);
    EXPECT_FALSE(journal.closing);
    EXPECT_FALSE(journal.pendingManifest);
    // Nothing but the journal is written.
    EXPECT_EQ(loaded(store), before);

    // Compared as bytes, so a second opening that replaced the id or the start time of the running
    // continuation would be noticed.
    const QByteArray journalBytes = readBytes(store.continuationJournalURL());
    EXPECT_TRUE(failsWith(store.beginContinuation(kBegin.addSecs(5)), ContinuationError::alreadyActive));
    EXPECT_EQ(readBytes(store.continuationJournalURL()), journalBytes);
}

TEST_F(LongSessionContinuation, TheBaselineIsWhatTheRecordShowsWhenItIsNewer)
{
    const Store store = finishedSession(2);
    LongSessionRecordPresentationSnapshot snapshot;
    snapshot.title = QStringLiteral("t");
    snapshot.rawText = QStringLiteral("edited in the record");
    // An hour after the recording ended, which makes the text shown in the record the newer one;
    // the segments' own text is then passed over.
    snapshot.synchronizedAt = utc(2026, 1, 4, 11);
    records.snapshot = snapshot;
    const auto context = store.beginContinuation(kBegin);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->baselineRaw, QStringLiteral("edited in the record"));
    ASSERT_TRUE(records.lastRequest);
    // The lookup has to name this session and ask to wait for the synchronization lock.
    EXPECT_EQ(records.lastRequest->sessionDirectory, store.directory());
    EXPECT_TRUE(records.lastRequest->waitForSynchronizationLock);
}

TEST_F(LongSessionContinuation, TheLargestIndexCannotBeContinuedPast)
{
    const Store store = finishedSession(1);
    Manifest manifest = loaded(store);
    // The next index would be INT_MAX + 1, which an int can't hold. The opening must refuse before
    // it computes or stores such a number.
    manifest.segments.append(segment(INT_MAX, QStringLiteral("end")));
    ASSERT_TRUE(store.writeManifest(manifest));
    EXPECT_TRUE(failsWith(store.beginContinuation(kBegin), ContinuationError::invalidSegment));
    EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
}

TEST_F(LongSessionContinuation, SegmentsGoThroughTheJournalAndNeverTouchTheBaseline)
{
    const Store store = finishedSession();
    ASSERT_TRUE(store.beginContinuation(kBegin));
    const QByteArray journalBefore = readBytes(store.continuationJournalURL());
    const QByteArray manifestBefore = readBytes(store.manifestURL());
    // Index 8 is acceptable and index 7 belongs to the baseline. One bad segment refuses the whole
    // call, so the good one is not stored either and both files keep their bytes.
    EXPECT_TRUE(
        failsWith(store.upsertSegments({ segment(8, QStringLiteral("ok")), segment(7, QStringLiteral("x")) }),
            ContinuationError::invalidSegment));
    EXPECT_EQ(readBytes(store.continuationJournalURL()), journalBefore);
    EXPECT_EQ(readBytes(store.manifestURL()), manifestBefore);

    const Result<Manifest> merged
        = store.upsertSegments({ queued(8, QStringLiteral("新的"), kBegin.addSecs(30)) });
    ASSERT_TRUE(merged);
    const QString joined = QStringLiteral("旧0旧1旧2旧3旧4旧5旧6旧7\n\n新的");
    // The joined text goes into both transcript files; the edited one did not exist before this
    // merge.
    EXPECT_EQ(readText(store.editedRawURL()), joined);
    EXPECT_EQ(readText(store.rawURL()), joined);
    // The segment was queued 30 seconds later, but no checkpoint has moved the end of the capture
    // yet, and the edit time follows that end.
    EXPECT_EQ(merged->rawEditedAt, kBegin);
    // A merge takes the session out of its finished state until the continuation is closed.
    EXPECT_EQ(merged->transcriptionStatus, QStringLiteral("running"));
    EXPECT_FALSE(merged->terminal);
    // 16 characters of the baseline plus 2 new ones; the two line feeds of the break are not
    // counted.
    EXPECT_EQ(merged->rawCharacterCount, 18);
    EXPECT_EQ(merged->previewText, VelmoraInlineMarkdown::listPreviewText(joined));
    EXPECT_EQ(loaded(store), *merged);
    const Store::ContinuationJournal journal = journalOf(store);
    // After a completed merge no manifest is left waiting in the journal, and the expected text
    // has moved on to the joined one. The next operation compares the transcript on disk with it.
    EXPECT_FALSE(journal.pendingManifest);
    EXPECT_EQ(journal.expectedInstalledRaw, joined);

    // Inside a continuation a recognised segment keeps its words against
    // an empty result and against blank text.
    for (const Segment& worse : { segment(8, QStringLiteral("丢"), QStringLiteral("empty")),
             segment(8, QStringLiteral(" \n"), QStringLiteral("completed")),
             segment(8, QStringLiteral("丢"), QStringLiteral("failed")) }) {
        // The calls succeed although the update brings nothing better: a late or repeated result
        // is not an error, it just doesn't replace recognised words.
        const Result<Manifest> kept = store.upsertSegments({ worse });
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->segments.last().text, QStringLiteral("新的"));
    }
    EXPECT_TRUE(store.continuationHasAddedText().value_or(false));
    // Two further states must answer false and not fail: an open continuation without segments,
    // and a session that was never continued.
    const Store other = finishedSession();
    ASSERT_TRUE(other.beginContinuation(kBegin));
    EXPECT_EQ(other.continuationHasAddedText(), false);
    EXPECT_EQ(createdStore().continuationHasAddedText(), false);
}

TEST_F(LongSessionContinuation, AFirstContinuationRecordsTheFirstRecordingAsABatchOfItsOwn)
{
    const Store store = finishedSession(2);
    const Manifest baseline = loaded(store);
    const auto context = store.beginContinuation(kBegin);
    ASSERT_TRUE(context);
    const QDateTime end = kBegin.addSecs(600);
    // The four segments cover the ways a contribution is decided: one queued before the start, one
    // blank, one failed and one queued a minute after the end.
    ASSERT_TRUE(store.upsertSegments({
        queued(2, QStringLiteral("早"), kBegin.addSecs(-60)),
        queued(3, QStringLiteral("  "), kBegin.addSecs(10)),
        queued(4, QStringLiteral("坏"), kBegin.addSecs(20), QStringLiteral("failed")),
        queued(5, QStringLiteral("晚了"), end.addSecs(60)),
    }));
    // Comes after the segments on purpose. When they were merged the capture still ended at
    // kBegin, so the date of the last one can become end only if the checkpoint works the
    // contributions out again.
    ASSERT_TRUE(store.updateContinuationCapture(end, 590));
    const Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.recordingBatches);
    ASSERT_EQ(manifest.recordingBatches->size(), 2);
    const Store::RecordingBatch& first = manifest.recordingBatches->at(0);
    // The first recording had no batch until now. Its batch is made from the baseline and takes
    // the session's own id, while the added one takes the id of the continuation.
    EXPECT_EQ(first.id, baseline.sessionID);
    EXPECT_EQ(first.startedAt, baseline.startedAt);
    EXPECT_EQ(first.endedAt, *baseline.endedAt);
    EXPECT_EQ(first.durationSeconds, 600);
    // Two segments of two characters make 4, entered as one contribution at the start of the
    // recording.
    EXPECT_EQ(first.characterContributions,
        QList<Store::RecordedCharacterContribution>({ { baseline.startedAt, 4 } }));
    const Store::RecordingBatch& added = manifest.recordingBatches->at(1);
    EXPECT_EQ(added.id, context->id);
    EXPECT_EQ(added.startedAt, kBegin);
    EXPECT_EQ(added.endedAt, end);
    EXPECT_EQ(added.durationSeconds, 590);
    // Blank and failed segments add nothing; dates are clamped into the capture.
    EXPECT_EQ(added.characterContributions,
        QList<Store::RecordedCharacterContribution>({ { kBegin, 1 }, { end, 2 } }));
    // 600 from the baseline plus the 590 reported by the checkpoint, not the 600 seconds between
    // its dates.
    EXPECT_EQ(manifest.durationSeconds, 1190);
    EXPECT_EQ(manifest.lastRecordedAt, end);
    EXPECT_EQ(manifest.rawEditedAt, end);
}

TEST_F(LongSessionContinuation, ACheckpointStoresNoNegativeDurationAndNoEndBeforeTheStart)
{
    struct Case {
        QDateTime end;
        double duration;
        QDateTime storedEnd;
        double storedDuration;
    };
    // An end before the start is raised to the start, and a negative, NaN or infinite duration
    // becomes 0. The two values are corrected independently: the NaN row keeps its valid end. The
    // stored value has its own field because a NaN would not compare equal even to itself.
    const Case cases[] = {
        { kBegin.addSecs(90), 88.5, kBegin.addSecs(90), 88.5 },
        { kBegin.addSecs(-90), -1, kBegin, 0 },
        { kBegin.addSecs(5), std::numeric_limits<double>::quiet_NaN(), kBegin.addSecs(5), 0 },
        { kBegin.addSecs(5), std::numeric_limits<double>::infinity(), kBegin.addSecs(5), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration);
        const Store store = finishedSession(1);
        ASSERT_TRUE(store.beginContinuation(kBegin));
        ASSERT_TRUE(store.updateContinuationCapture(c.end, c.duration));
        const Store::ContinuationJournal journal = journalOf(store);
        EXPECT_EQ(journal.captureEndedAt, c.storedEnd);
        EXPECT_EQ(journal.batchDurationSeconds, c.storedDuration);
        // Nothing was added: the manifest keeps the baseline's fields.
        EXPECT_EQ(loaded(store), journal.baselineManifest);
    }
    // Without a continuation a checkpoint does nothing.
    const Store idle = finishedSession(1);
    // Taken as raw bytes, which would reveal even a rewrite that left the fields equal but changed
    // their encoding.
    const QByteArray before = readBytes(idle.manifestURL());
    ASSERT_TRUE(idle.updateContinuationCapture(kBegin, 3));
    EXPECT_EQ(readBytes(idle.manifestURL()), before);
}

TEST_F(LongSessionContinuation, FinishingWithAddedTextClosesTheBatch)
{
    struct Case {
        std::optional<QString> requested;
        bool failedBaselineSegment;
        QString status;
        bool terminal;
    };
    // With no status requested, a session of acceptable segments becomes complete. "failed" is a
    // final state and "incomplete" is not. The last row asks for "complete" and is overruled by a
    // segment that failed before the continuation began.
    const Case cases[] = {
        { std::nullopt, false, QStringLiteral("complete"), true },
        { QStringLiteral("failed"), false, QStringLiteral("failed"), true },
        { QStringLiteral("incomplete"), false, QStringLiteral("incomplete"), false },
        // Any unacceptable segment of the whole session makes it incomplete.
        { QStringLiteral("complete"), true, QStringLiteral("incomplete"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        const Store store = finishedSession(2);
        if (c.failedBaselineSegment) {
            // Takes index 2, so in this row the continuation starts at 3. That is why the segment
            // below uses the index from the context instead of a fixed number.
            ASSERT_TRUE(store.upsertSegments({ segment(2, QStringLiteral("x"), QStringLiteral("failed")) }));
        }
        const auto context = store.beginContinuation(kBegin);
        ASSERT_TRUE(context);
        ASSERT_TRUE(store.upsertSegments({ segment(context->nextSegmentIndex, QStringLiteral("more")) }));
        const Result<Manifest> finished = store.finishContinuation(kBegin.addSecs(120), 118, c.requested);
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->transcriptionStatus, c.status);
        EXPECT_EQ(finished->terminal, c.terminal);
        EXPECT_EQ(finished->endedAt, kBegin.addSecs(120));
        // 600 from the baseline plus the 118 passed to the finish, although the dates span 120
        // seconds.
        EXPECT_EQ(finished->durationSeconds, 718);
        EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
        EXPECT_EQ(loaded(store), *finished);
        EXPECT_EQ(readText(store.editedRawURL()), readText(store.rawURL()));
        EXPECT_TRUE(readText(store.rawURL())->endsWith(QStringLiteral("\n\nmore")));
    }
}

TEST_F(LongSessionContinuation, FinishingWithoutAddedTextReturnsToTheBaseline)
{
    // Both rounds add no usable text but end differently: empty results leave nothing behind,
    // whereas a failed segment has to stay visible.
    for (const bool failedSegment : { false, true }) {
        SCOPED_TRACE(failedSegment);
        const Store store = finishedSession(2);
        const Manifest baseline = loaded(store);
        const QByteArray rawBefore = readBytes(store.rawURL());
        ASSERT_TRUE(store.beginContinuation(kBegin));
        const Segment third = failedSegment ? segment(3, QStringLiteral("x"), QStringLiteral("failed"))
                                            : segment(3, QStringLiteral(" "), QStringLiteral("empty"));
        ASSERT_TRUE(store.upsertSegments({ segment(2, QString(), QStringLiteral("empty")), third }));
        // Meanwhile the user retitles the session and files it elsewhere.
        ASSERT_TRUE(store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
            m.displayTitle = QStringLiteral("我的标题");
            m.displayTitleSource = LongSessionDisplayTitleSource::user;
            m.recordFolderName = QStringLiteral("Elsewhere");
            return Store::ManifestChange::write;
        }));
        const Result<Manifest> finished = store.finishContinuation(kBegin.addSecs(60), 60, std::nullopt);
        ASSERT_TRUE(finished);
        Manifest expected = baseline;
        expected.displayTitle = QStringLiteral("我的标题");
        expected.displayTitleSource = LongSessionDisplayTitleSource::user;
        expected.recordFolderName = QStringLiteral("Elsewhere");
        // With one failure among them, both new segments are kept, the empty one too, and the
        // session is no longer complete. The text "x" of the failed segment still doesn't enter
        // the transcript.
        if (failedSegment) {
            expected.segments.append(segment(2, QString(), QStringLiteral("empty")));
            expected.segments.append(segment(3, QStringLiteral("x"), QStringLiteral("failed")));
            expected.transcriptionStatus = QStringLiteral("incomplete");
            expected.terminal = false;
        }
        EXPECT_EQ(*finished, expected);
        EXPECT_EQ(loaded(store), expected);
        // No batch is recorded for a continuation without text, so the session still looks like
        // one that was never continued.
        EXPECT_FALSE(finished->recordingBatches);
        EXPECT_EQ(readBytes(store.rawURL()), rawBefore);
        // Merging text would have created the edited transcript; its absence shows that the
        // baseline is back in the form it had.
        EXPECT_FALSE(QFileInfo::exists(store.editedRawURL()));
        EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
    }
}

TEST_F(LongSessionContinuation, AContinuationCutOffIsFinishedAsIncompleteFromItsLastCheckpoint)
{
    const Store store = finishedSession(2);
    ASSERT_TRUE(store.beginContinuation(kBegin));
    ASSERT_TRUE(store.upsertSegments({ segment(2, QStringLiteral("续")) }));
    // The last values known before the interruption. The repair takes no arguments, so the end and
    // the duration have to come from here.
    ASSERT_TRUE(store.updateContinuationCapture(kBegin.addSecs(300), 295));
    // The process stops here; the next start repairs it.
    const Result<Manifest> repaired = store.recoverInterruptedContinuation();
    ASSERT_TRUE(repaired);
    // All segments are acceptable, yet the status is incomplete: nobody finished the recording, so
    // there may be speech that never reached a segment.
    EXPECT_EQ(repaired->transcriptionStatus, QStringLiteral("incomplete"));
    EXPECT_FALSE(repaired->terminal);
    EXPECT_EQ(repaired->endedAt, kBegin.addSecs(300));
    EXPECT_EQ(repaired->recordingBatches->last().durationSeconds, 295);
    EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
    EXPECT_EQ(readText(store.rawURL()), QStringLiteral("旧0旧1\n\n续"));

    // Without a journal both give the session as it is.
    EXPECT_EQ(store.recoverInterruptedContinuation(), loaded(store));
    // The date, the duration and the missing status are ignored when there is no journal, so
    // finishing twice does no harm to a closed session.
    EXPECT_EQ(store.finishContinuation(kBegin, 1, std::nullopt), loaded(store));
}

TEST_F(LongSessionContinuation, NoEditIsCommittedWhileAContinuationIsOpen)
{
    const Store store = finishedSession(2);
    ASSERT_TRUE(store.beginContinuation(kBegin));
    const QByteArray manifest = readBytes(store.manifestURL());
    // An edit would change the very text the journal expects on disk. It is refused before a
    // pending file is staged, so nothing remains that a later load could pick up.
    EXPECT_TRUE(failsWith(
        store.commitEditedRaw(QStringLiteral("mine"), kBegin, false), ContinuationError::sourceChanged));
    EXPECT_EQ(readBytes(store.manifestURL()), manifest);
    EXPECT_FALSE(QFileInfo::exists(store.pendingEditedRawURL()));
    EXPECT_FALSE(QFileInfo::exists(store.editedRawURL()));
}

TEST_F(LongSessionContinuation, ATranscriptChangedBehindTheJournalStaysAndTheContinuationClosesIncomplete)
{
    const Store store = finishedSession(2);
    ASSERT_TRUE(store.beginContinuation(kBegin));
    ASSERT_TRUE(store.upsertSegments({ segment(2, QStringLiteral("续")) }));
    // Someone else rewrites the transcript and stages nothing.
    writeBytes(store.editedRawURL(), "changed elsewhere");
    // Read before the load, which takes the journal away; the copy is compared with these bytes
    // below.
    const QByteArray journalBytes = readBytes(store.continuationJournalURL());

    LogCapture log;
    // A new time makes the closing visible: updatedAt can equal it only if the load wrote the
    // manifest.
    clock.setWallNow(utc(2026, 1, 6));
    // Loading is enough to detect the mismatch and close the continuation; it succeeds, so the
    // session stays usable.
    const Result<Manifest> manifest = store.load();
    ASSERT_TRUE(manifest) << manifest.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(manifest->transcriptionStatus, QStringLiteral("incomplete"));
    EXPECT_FALSE(manifest->terminal);
    EXPECT_EQ(manifest->updatedAt, utc(2026, 1, 6));
    // The transcript found on disk wins over the one the journal expected.
    EXPECT_EQ(readText(store.editedRawURL()), QStringLiteral("changed elsewhere"));
    EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
    const QStringList copies
        = QDir(store.directory()).entryList({ QStringLiteral("continuation-recovered-*.json") });
    // The journal is set aside under another name and not thrown away, since it may hold the only
    // copy of what was being added.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readBytes(store.directory() + u'/' + copies[0]), journalBytes);
    EXPECT_TRUE(log.contains(
        QStringLiteral("LongSession: continuation journal did not match the installed transcript")));
    // Transcript text is the user's content and must not reach the log, not even when it is the
    // reason for the message.
    EXPECT_FALSE(log.contains(QStringLiteral("changed elsewhere")));
    // The session loads from now on like any other.
    EXPECT_EQ(loaded(store), *manifest);
    // With the journal gone, nothing counts as already active, and an incomplete session may be
    // continued again.
    EXPECT_TRUE(store.beginContinuation(kBegin.addDays(1)));
}

TEST_F(LongSessionContinuation, InstallingOverAChangedTranscriptIsRefused)
{
    // The transcript changes while a merge writes its journal: the install
    // refuses instead of overwriting it.
    const Store store = finishedSession(2);
    ASSERT_TRUE(store.beginContinuation(kBegin));
    const QByteArray manifestBefore = readBytes(store.manifestURL());
    int writes = 0;
    // A copy, so the hook applies to the racing store and not to the one that opened the
    // continuation. The counter therefore starts with the first write of the merge.
    Store::Environment changing = environment;
    changing.faultHook = [&](AtomicWriteStep step) {
        // The step is tested first, so the counter moves only when a staging file is created. The
        // change happens once, at the first of them; a second change would hide whether the
        // refusal protects the text. Returning 0 lets the write itself go on without a fault.
        if (step == AtomicWriteStep::stagingCreated && writes++ == 0)
            writeBytes(store.rawURL(), "changed meanwhile");
        return 0;
    };
    const Store racing(store.directory(), changing);
    const Result<Manifest> merged = racing.upsertSegments({ segment(2, QStringLiteral("续")) });
    ASSERT_FALSE(merged);
    EXPECT_TRUE(merged.error().is(ContinuationError::sourceChanged));
    // The foreign text is still there, and neither the edited transcript nor the manifest was
    // written, so no file claims a merge that did not take place.
    EXPECT_EQ(readText(store.rawURL()), QStringLiteral("changed meanwhile"));
    EXPECT_FALSE(QFileInfo::exists(store.editedRawURL()));
    EXPECT_EQ(readBytes(store.manifestURL()), manifestBefore);
}

} // namespace
} // namespace velmora::test
