/*
 * Tests a recorder that keeps two files in a sample directory: events.jsonl with one JSON record
 * per event, and meta.json, a single object that batches are merged into. The static tests pin the
 * helpers that hash a text, describe a build and list the flags. The fixture tests pass a
 * directory to emit() or noteBatch() and then read the files back; writes are queued, so a flush
 * has to run before the disk is inspected directly. An event takes its identity and sequence from
 * the metadata if there is any and from fallbacks otherwise, so directories are made both with and
 * without meta.json.
 */
#include "SampleJournalFixture.h"

#include "VelmoraBase/hash/UuidText.h"
#include "support/ScopedTestHome.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QJsonArray>

#include <chrono>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

using SessionSampleJournal = SampleJournalTest;

// The hash is a SHA-256 digest cut to eight bytes, which gives sixteen hex digits. For "abc" the
// digest starts with the bytes ba 78 16 bf 8f 01 cf ea, and the rest is dropped. Changing the
// length or the letter case would make new hashes differ from stored ones of the same text.
TEST(SessionSampleRecorderStatic, ContentHashIsFirstEightDigestBytesInLowerHex)
{
    EXPECT_EQ(SessionSampleRecorder::contentHash(u""), QStringLiteral("e3b0c44298fc1c14"));
    EXPECT_EQ(SessionSampleRecorder::contentHash(u"abc"), QStringLiteral("ba7816bf8f01cfea"));
}

// The policy is the one entry that depends on the action; no action at all counts as a case of its
// own and gives "legacy".
TEST(SessionSampleRecorderStatic, FlagVectorMapsPostDictationActionToDeliveryPolicy)
{
    const struct {
        std::optional<PostDictationAction> action;
        const char* policy;
    } cases[] = {
        { std::nullopt, "legacy" },
        { PostDictationAction::pasteRaw, "instant" },
        { PostDictationAction::structureThenPaste, "accurate" },
        { PostDictationAction::pasteStructured, "await_structured" },
    };
    for (const auto& c : cases) {
        const JsonObject flags = SessionSampleRecorder::reliabilityFlagVector(c.action);
        // Thirteen is the policy string plus the twelve booleans checked below, so adding or
        // removing a flag fails here until this test is updated as well.
        ASSERT_EQ(flags.size(), 13u);
        EXPECT_EQ(*flags.find(u"delivery_policy_v1"), JsonValue(c.policy));
    }

    // The twelve other entries are fixed booleans.
    const JsonObject flags = SessionSampleRecorder::reliabilityFlagVector(std::nullopt);
    const std::pair<const char*, bool> fixed[]
        = { { "delivery_observability_v1", true }, { "structure_observability_v1", true },
              { "delivery_orchestrator_v1", true }, { "delivery_scheduler_v1", false },
              { "hard_delivery_deadline_v1", false }, { "apple_teardown_barrier_v1", false },
              { "warmup_coalescing_v1", true }, { "strict_structure_input_deliverable_v1", false },
              { "structure_scheduler_v1", true }, { "structure_stage_deadlines_v1", false },
              { "legacy_dynamic_structure_timeout_v1", true }, { "late_final_offer_v1", false } };
    for (const auto& [key, value] : fixed) {
        // find() gives a null pointer for an absent key, so the assertion has to come before the
        // value is dereferenced.
        const JsonValue* entry = flags.find(QString::fromLatin1(key));
        ASSERT_NE(entry, nullptr) << key;
        EXPECT_EQ(*entry, JsonValue(value)) << key;
    }
}

// The identity has the form version+build-bin<size>-<mtime>, with the size in bytes and the time
// in seconds since the epoch. A missing version or build becomes "?", and a file that does not
// exist counts as size 0 and time 0, so the string keeps its shape whatever is unknown.
TEST(SessionSampleRecorderStatic, BuildIdentityFallsBackToQuestionMarksAndZeros)
{
    EXPECT_EQ(SessionSampleRecorder::buildIdentity(
                  { std::nullopt, std::nullopt, QStringLiteral("/nonexistent/velmora") }),
        QStringLiteral("?+?-bin0-0"));

    QTemporaryDir dir;
    const QString exe = dir.path() + QStringLiteral("/velmora");
    QFile file(exe);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These five bytes are the "bin5" of the expected string.
    file.write("12345");
    file.close();
    const QDateTime mtime = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Setting the time needs an open file. The first close() has already written the bytes out, so
    // no later write moves the time again, and ReadWrite keeps the content where WriteOnly would
    // truncate it to size 0.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(mtime, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(SessionSampleRecorder::buildIdentity({ QStringLiteral("1.2"), QStringLiteral("45"), exe }),
        QStringLiteral("1.2+45-bin5-1700000000"));
}

TEST(SessionSampleRecorderStatic, SampleRootLiesInTheApplicationDataFolder)
{
    // Put in place before the path is asked for, because the expected folder lies under the data
    // home of this scope.
    ScopedTestHome home;
    EXPECT_EQ(SessionSampleRecorder::productSamplesRootDirectory(),
        home.dataHome() + QStringLiteral("/Velmora/session-samples"));
}

TEST_F(SessionSampleJournal, BeginSessionNeverOpensOne)
{
    // Even with complete metadata and flags the call returns no directory. Callers therefore have
    // to cope with an empty result, which the other methods accept as "no session".
    const auto directory = recorder->beginSession(JsonObject { { QStringLiteral("engine"), "whisper" } },
        SessionSampleRecorder::reliabilityFlagVector(PostDictationAction::pasteRaw));
    EXPECT_FALSE(directory.has_value());
    EXPECT_FALSE(recorder->isActive());
    EXPECT_EQ(recorder->sessionID(directory), std::nullopt);
    // Ending and closing without an open session must be harmless, so both are called before the
    // folder is checked.
    recorder->endSession(QStringLiteral("text"));
    recorder->close();
    // Without the flush a write still waiting in the queue would be missed and the empty listing
    // would prove nothing.
    flush();
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(SessionSampleJournal, EventWithoutDirectoryIsDroppedAndLogged)
{
    // The capture has to exist before emit(), or the message about the dropped event would be gone
    // before anyone listens.
    LogCapture log;
    recorder->emit(QStringLiteral("delivery.selection.made"), QStringLiteral("R1"), std::nullopt, {});
    // A batch without a directory is dropped as well: the root folder stays empty after both
    // calls.
    recorder->noteBatch(JsonObject { { QStringLiteral("usedSource"), "deliverable" } }, std::nullopt);
    flush();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "SessionSampleRecorder: emit dropped event=delivery.selection.made (no session dir)")));
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(SessionSampleJournal, FirstEventOfDirectoryWithoutMetaUsesFallbackIdentity)
{
    const QString dir = makeSampleDirectory(QStringLiteral("s1"), std::nullopt);
    // With no metadata to read, the recorder makes up an identity: a new session ID, a marker
    // string as the build and the flags that belong to an absent action.
    recorder->emit(QStringLiteral("x.test"), std::nullopt, dir, JsonObject { { QStringLiteral("k"), 7 } });

    const auto records = events(dir);
    ASSERT_EQ(records.size(), 1u);
    const QJsonObject& record = records[0];
    EXPECT_EQ(record.value(u"schemaVersion").toInt(), 1);
    EXPECT_EQ(record.value(u"event").toString(), QStringLiteral("x.test"));
    EXPECT_TRUE(UuidText::parse(record.value(u"sessionID").toString()).has_value());
    // UuidText::parse() above accepts the text as a UUID; this line adds that it is spelled in
    // upper case.
    EXPECT_EQ(record.value(u"sessionID").toString(), record.value(u"sessionID").toString().toUpper());
    EXPECT_EQ(record.value(u"sequence").toInt(), 1);
    EXPECT_EQ(record.value(u"wallTime").toString(), QStringLiteral("2026-01-02T03:04:05Z"));
    // The time is counted from the first event the recorder sees for a directory, so that event
    // itself stands at 0.
    EXPECT_EQ(record.value(u"monotonicMsSinceSessionStart").toInt(), 0);
    EXPECT_EQ(record.value(u"build").toString(), QStringLiteral("invalid-missing-build"));
    EXPECT_EQ(record.value(u"flagVector").toObject().value(u"delivery_policy_v1").toString(),
        QStringLiteral("legacy"));
    EXPECT_EQ(record.value(u"payload").toObject(), (QJsonObject { { QStringLiteral("k"), 7 } }));
    // An absent request ID leaves the key out of the record instead of storing a null.
    EXPECT_FALSE(record.contains(u"requestID"));
    // Events alone never create metadata.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/meta.json")));
}

TEST_F(SessionSampleJournal, SequenceContinuesAfterStoredHighWaterMark)
{
    // The stored mark is the last number already used, so numbering resumes one above it: 41 gives
    // 42 for the first event and 43 for the second.
    const QString dir = makeSampleDirectory(QStringLiteral("s1"),
        JsonObject { { QStringLiteral("sessionID"), "S-1" }, { QStringLiteral("build"), "1.0+7-bin1-2" },
            { QStringLiteral("flagVector"), JsonObject { { QStringLiteral("custom"), true } } },
            { QStringLiteral("eventSequenceHighWater"), 41 } });

    recorder->emit(QStringLiteral("a"), std::nullopt, dir, {});
    // The mark is checked between the two events because it has to move with each of them. If it
    // were saved just once at the end, a recorder started in between would hand out 42 a second
    // time.
    EXPECT_EQ(metaOnDisk(dir).value(u"eventSequenceHighWater").toInt(), 42);
    // The clock moves by hand, so the second record must carry exactly 1500 ms.
    clock.advance(1500ms);
    recorder->emit(QStringLiteral("b"), QStringLiteral("R9"), dir, {});

    const auto records = events(dir);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].value(u"sequence").toInt(), 42);
    EXPECT_EQ(records[1].value(u"sequence").toInt(), 43);
    EXPECT_EQ(records[1].value(u"sessionID").toString(), QStringLiteral("S-1"));
    EXPECT_EQ(records[1].value(u"build").toString(), QStringLiteral("1.0+7-bin1-2"));
    EXPECT_EQ(
        records[1].value(u"flagVector").toObject(), (QJsonObject { { QStringLiteral("custom"), true } }));
    EXPECT_EQ(records[1].value(u"monotonicMsSinceSessionStart").toInt(), 1500);
    EXPECT_EQ(records[1].value(u"requestID").toString(), QStringLiteral("R9"));
    EXPECT_EQ(metaOnDisk(dir).value(u"eventSequenceHighWater").toInt(), 43);
}

// State is shared by the directory a path leads to, not by its spelling. If the link were treated
// as a directory of its own, the second event would get a new session ID and the sequence number
// 1, in the same events.jsonl.
TEST_F(SessionSampleJournal, SymbolicLinkToDirectorySharesItsSequence)
{
    const QString dir = makeSampleDirectory(QStringLiteral("s1"), std::nullopt);
    const QString link = root.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(dir, link));

    recorder->emit(QStringLiteral("a"), std::nullopt, dir, {});
    recorder->emit(QStringLiteral("b"), std::nullopt, link, {});

    const auto records = events(dir);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].value(u"sequence").toInt(), 2);
    EXPECT_EQ(records[0].value(u"sessionID"), records[1].value(u"sessionID"));
    EXPECT_EQ(recorder->sessionID(link), records[0].value(u"sessionID").toString());
}

// The spoken and the structured text are kept where meta.json has rawSamplingEnabled set to true
// and dropped where it is false. Fields that hold no dictated text, such as structureMode, are
// stored in both cases.
TEST_F(SessionSampleJournal, NoteBatchKeepsRawTextOnlyWhereRawSamplingIsOn)
{
    const struct {
        bool raw;
        bool keepsStructureInput;
    } cases[] = { { false, false }, { true, true } };
    for (const auto& c : cases) {
        const QString dir = makeSampleDirectory(c.raw ? QStringLiteral("raw") : QStringLiteral("plain"),
            JsonObject { { QStringLiteral("rawSamplingEnabled"), c.raw } });
        recorder->noteBatch(JsonObject { { QStringLiteral("structureInput"), "said text" } }, dir);
        // A second batch shows that the filter covers the output text too, and that merging it
        // leaves the structureInput of the first batch in place.
        recorder->noteBatch(JsonObject { { QStringLiteral("structureOutput"), "out" },
                                { QStringLiteral("structureMode"), "note" } },
            dir);
        const QJsonObject meta = metaOnDisk(dir);
        EXPECT_EQ(meta.contains(u"structureInput"), c.keepsStructureInput) << c.raw;
        EXPECT_EQ(meta.contains(u"structureOutput"), c.keepsStructureInput) << c.raw;
        EXPECT_EQ(meta.value(u"structureMode").toString(), QStringLiteral("note")) << c.raw;
    }
}

TEST_F(SessionSampleJournal, NoteBatchCreatesNoMetadataWhereThereIsNone)
{
    const QString dir = makeSampleDirectory(QStringLiteral("s1"), std::nullopt);
    recorder->noteBatch(JsonObject { { QStringLiteral("usedSource"), "deliverable" } }, dir);
    flush();
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/meta.json")));
}

// Batches merge key by key and the later value wins: a=1, b=2, a=3 end as a=3, b=2 beside the
// stored sessionID. If each batch started from the file on disk, the last write could bring back
// the old object plus a=3 and lose b.
TEST_F(SessionSampleJournal, QuickSuccessiveBatchesBuildOnTheNotYetWrittenMetadata)
{
    const QString dir
        = makeSampleDirectory(QStringLiteral("s1"), JsonObject { { QStringLiteral("sessionID"), "S" } });
    // The second batch is merged before the first one reached the disk.
    recorder->noteBatch(JsonObject { { QStringLiteral("a"), 1 } }, dir);
    recorder->noteBatch(JsonObject { { QStringLiteral("b"), 2 } }, dir);
    recorder->noteBatch(JsonObject { { QStringLiteral("a"), 3 } }, dir);
    const QJsonObject meta = metaOnDisk(dir);
    EXPECT_EQ(meta,
        (QJsonObject {
            { QStringLiteral("sessionID"), "S" }, { QStringLiteral("a"), 3 }, { QStringLiteral("b"), 2 } }));
}

// "zeta" is stored first and "alpha" is added later, so finding alpha earlier in the file shows
// that keys are sorted and not kept in order of arrival.
TEST_F(SessionSampleJournal, MetadataIsWrittenPrettyWithSortedKeys)
{
    const QString dir
        = makeSampleDirectory(QStringLiteral("s1"), JsonObject { { QStringLiteral("zeta"), 1 } });
    recorder->noteBatch(JsonObject { { QStringLiteral("alpha"), 2 } }, dir);
    flush();
    QFile file(dir + QStringLiteral("/meta.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains('\n'));
    EXPECT_LT(bytes.indexOf("alpha"), bytes.indexOf("zeta"));
}

TEST_F(SessionSampleJournal, FailedEventAppendIsLoggedOnTheOwningThread)
{
    LogCapture log;
    // This directory is never created, so the append has nowhere to put its file.
    const QString missing = root.path() + QStringLiteral("/gone");
    recorder->emit(QStringLiteral("x.lost"), std::nullopt, missing, {});
    flush();
    // The expected text stops at "err=" because the wording of the error after it is not fixed
    // here.
    EXPECT_TRUE(log.contains(QStringLiteral("SessionSampleRecorder: emit write failed event=x.lost err=")));
}

TEST_F(SessionSampleJournal, AsyncFlushReturnsAfterQueuedWritesRan)
{
    const QString dir
        = makeSampleDirectory(QStringLiteral("s1"), JsonObject { { QStringLiteral("sessionID"), "S" } });
    recorder->emit(QStringLiteral("a"), std::nullopt, dir, {});
    recorder->noteBatch(JsonObject { { QStringLiteral("usedSource"), "deliverable" } }, dir);
    // waitFor() runs the event loop until the task is done. The files are then read straight from
    // disk, so both the event and the batch must have been written by the time the awaited flush
    // returns.
    QCoro::waitFor(recorder->flushPendingIOAsync());

    auto content = JsonLinesFile::read(dir + QStringLiteral("/events.jsonl"));
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->records.size(), 1u);
    QFile file(dir + QStringLiteral("/meta.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("deliverable"));
}

} // namespace
} // namespace velmora::test
