/*
 * Checks the delivery records that SessionSampleRecorder keeps: the one-time choice of a source,
 * attached deliverable text, contextual corrections and chunk notes. Two plain tests run static
 * helpers over tables of inputs. The others use the SampleJournalTest fixture through the
 * DeliveryJournal alias and share one path: makeSampleDirectory() lays down starting metadata,
 * recorder calls act on that directory, then metaOnDisk() and events() read back the metadata
 * object and the ordered event records. The starting metadata steers the recorder, since
 * rawSamplingEnabled decides whether text is kept, and an earlier usedSource or
 * deliverySelectedSource changes how a later result is treated.
 */
#include "SampleJournalFixture.h"

#include "VelmoraTrovik/correction/ContextualCorrectionSession.h"

#include <QJsonArray>

namespace velmora::test {
namespace {

using DeliveryJournal = SampleJournalTest;

// Passed where a call needs a directory argument but the test wants the "dropped (no
// sampleDirectory)" path.
const std::optional<QString> kNoDirectory;
const std::optional<QString> kNoRequest;

// ---- Delivery selection, attachments, corrections and chunks.

TEST(DeliveryJournalMapping, UsedSourceMapsToSelectedSourceAndReason)
{
    // One row per used source. Only "deliverable" has no reason. Sources without a rule of their
    // own map to frozenStreaming with "legacy-" put before the input, so "selectedModel" gives
    // "legacy-selectedModel". Matching is case-sensitive, which is why "Deliverable" ends up there
    // too. "fallback-cancelled" is the one fallback that selects "none".
    const struct {
        const char* used;
        const char* selected;
        std::optional<QString> reason;
    } cases[] = {
        { "deliverable", "deliverable", std::nullopt },
        { "none", "none", QStringLiteral("emptySelection") },
        { "instant-policy", "frozenStreaming", QStringLiteral("instantPolicy") },
        { "frozenStreaming", "frozenStreaming", QStringLiteral("instantPolicy") },
        { "fallback-timeout", "frozenStreaming", QStringLiteral("legacy-fallback-timeout") },
        { "fallback-tooShort", "frozenStreaming", QStringLiteral("candidateRejected") },
        { "fallback-streaming", "frozenStreaming", QStringLiteral("legacy-fallback-streaming") },
        { "fallback-cancelled", "none", QStringLiteral("cancelled") },
        { "fallback-engineNoResult", "frozenStreaming", QStringLiteral("engineNoResult") },
        { "fallback-noAudio", "frozenStreaming", QStringLiteral("audioUnavailable") },
        { "fallback-tiny", "frozenStreaming", QStringLiteral("candidateNotStarted") },
        { "selectedModel", "frozenStreaming", QStringLiteral("legacy-selectedModel") },
        { "Deliverable", "frozenStreaming", QStringLiteral("legacy-Deliverable") },
    };
    for (const auto& c : cases) {
        const auto mapping
            = SessionSampleRecorder::mapLegacyUsedSourceForSelection(QString::fromLatin1(c.used));
        EXPECT_EQ(mapping.selectedSource, QString::fromLatin1(c.selected)) << c.used;
        // Compares optionals, so for "deliverable" a reason that is present but empty would fail
        // against nullopt.
        EXPECT_EQ(mapping.reason, c.reason) << c.used;
    }
}

TEST(DeliveryJournalMapping, ChunkErrorKindTakesTheFirstMatchingWords)
{
    // Matching ignores case, as "Recognizer UNAVAILABLE" and "Timed Out" show. Order matters when
    // a message fits two kinds: "no speech and timed out" must give noSpeech, so that check has to
    // run before the timeout one. Text that fits no kind, such as "disk full", falls back to
    // engineError.
    const std::pair<const char*, const char*> cases[] = {
        { "No speech detected", "noSpeech" },
        { "Error Domain=kAFAssistantErrorDomain Code=1110", "noSpeech" },
        { "no result", "noResult" },
        { "Recognizer UNAVAILABLE", "unavailable" },
        { "request timeout", "timeout" },
        { "The request Timed Out", "timeout" },
        { "no speech and timed out", "noSpeech" },
        { "", "engineError" },
        { "disk full", "engineError" },
    };
    for (const auto& [error, kind] : cases)
        EXPECT_EQ(
            SessionSampleRecorder::chunkErrorKind(QString::fromLatin1(error)), QString::fromLatin1(kind))
            << error;
}

// The first selection for a directory wins. A later one returns false and leaves the stored choice
// alone, but still adds an event that describes the rejected attempt.
TEST_F(DeliveryJournal, OnlyTheFirstSelectionIsRecorded)
{
    LogCapture log;
    // Without a directory nothing can be stored, so the call reports false and logs the drop.
    EXPECT_FALSE(recorder->recordDeliverySelection(QStringLiteral("deliverable"), QStringLiteral("t"),
        kNoDirectory, QStringLiteral("R1"), std::nullopt));
    EXPECT_TRUE(log.contains(
        QStringLiteral("SessionSampleRecorder: recordDeliverySelection dropped (no sampleDirectory)")));

    const QString dir
        = makeSampleDirectory(QStringLiteral("s1"), JsonObject { { QStringLiteral("sessionID"), "S" } });
    // The first selection in this directory: "abc" supplies the length 3 and the hash checked
    // below, and 250 comes back as waitMs in the event.
    EXPECT_TRUE(recorder->recordDeliverySelection(
        QStringLiteral("fallback-timeout"), QStringLiteral("abc"), dir, QStringLiteral("R1"), 250));
    // Differs from the first call in source, text and request ID, so any overwrite would show up
    // in the metadata checks that follow.
    EXPECT_FALSE(recorder->recordDeliverySelection(
        QStringLiteral("deliverable"), QStringLiteral("xyz"), dir, QStringLiteral("R2"), std::nullopt));

    const QJsonObject meta = metaOnDisk(dir);
    // usedSource keeps the caller's raw value, while deliverySelectedSource holds the mapped one.
    // Both must still describe the first call.
    EXPECT_EQ(meta.value(u"usedSource").toString(), QStringLiteral("fallback-timeout"));
    EXPECT_EQ(meta.value(u"deliverySelectedSource").toString(), QStringLiteral("frozenStreaming"));
    EXPECT_EQ(meta.value(u"deliverySelectionLength").toInt(), 3);
    // The first 16 hex digits of the SHA-256 of "abc". The literal pins the hash format, which a
    // comparison with contentHash() alone would not do.
    EXPECT_EQ(meta.value(u"deliverySelectionHash").toString(), QStringLiteral("ba7816bf8f01cfea"));
    EXPECT_EQ(meta.value(u"deliverySelectionReason").toString(), QStringLiteral("legacy-fallback-timeout"));
    EXPECT_EQ(meta.value(u"deliverySelectionRequestID").toString(), QStringLiteral("R1"));

    const auto records = events(dir);
    // ASSERT rather than EXPECT, because the indexing below would run past the end if a record
    // were missing.
    ASSERT_EQ(records.size(), 2u);
    // The whole payload is compared, so an extra key fails as well as a wrong value. The selected
    // text itself is absent: only its length and hash are recorded. The parentheses around
    // QJsonObject keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(records[0].value(u"payload").toObject(),
        (QJsonObject { { QStringLiteral("selectedSource"), "frozenStreaming" },
            { QStringLiteral("legacyUsedSource"), "fallback-timeout" },
            { QStringLiteral("contentLength"), 3 }, { QStringLiteral("contentHash"), "ba7816bf8f01cfea" },
            { QStringLiteral("normalizationVersion"), 1 },
            { QStringLiteral("selectionReason"), "legacy-fallback-timeout" },
            { QStringLiteral("waitMs"), 250 } }));
    EXPECT_EQ(
        records[1].value(u"event").toString(), QStringLiteral("delivery.duplicate_selection.prevented"));
    // Holds both sides of the conflict: source and request ID from the stored selection "R1",
    // source and content hash from the rejected "xyz" call.
    EXPECT_EQ(records[1].value(u"payload").toObject(),
        (QJsonObject { { QStringLiteral("originalSelectedSource"), "frozenStreaming" },
            { QStringLiteral("incomingSelectedSource"), "deliverable" },
            { QStringLiteral("originalRequestID"), "R1" },
            { QStringLiteral("incomingContentHash"), SessionSampleRecorder::contentHash(u"xyz") } }));
}

TEST_F(DeliveryJournal, AttachReplacesOnlyACancelledOrMissingUsedSource)
{
    // stored is the usedSource present before the attach. A missing, empty or "fallback-cancelled"
    // value gives way to "deliverable"; "fallback-streaming" names a source that was really used
    // and must survive.
    const struct {
        const char* name;
        std::optional<QString> stored;
        QString expected;
    } cases[] = {
        { "absent", std::nullopt, QStringLiteral("deliverable") },
        { "empty", QString(), QStringLiteral("deliverable") },
        { "cancelled", QStringLiteral("fallback-cancelled"), QStringLiteral("deliverable") },
        { "streaming", QStringLiteral("fallback-streaming"), QStringLiteral("fallback-streaming") },
    };
    for (const auto& c : cases) {
        JsonObject meta { { QStringLiteral("sessionID"), "S" } };
        // Inserting only when a value exists keeps a missing key distinct from a key holding an
        // empty string.
        if (c.stored)
            meta.insert(QStringLiteral("usedSource"), *c.stored);
        const QString dir = makeSampleDirectory(QString::fromLatin1(c.name), meta);
        recorder->attachDeliverable(QStringLiteral("text"), QStringLiteral("deliverable"), dir, std::nullopt,
            std::nullopt, std::nullopt);
        EXPECT_EQ(metaOnDisk(dir).value(u"usedSource").toString(), c.expected) << c.name;
    }
}

TEST_F(DeliveryJournal, AttachRecordsOutcomeAndKeepsTextOnlyWithRawSampling)
{
    // A given engineOutcome wins: "timeout" stands even though the text is "hi". Otherwise the
    // text decides, and whitespace alone counts as empty. The "absent" row passes an optional
    // holding an empty string, which is treated like no outcome.
    const struct {
        const char* name;
        bool raw;
        std::optional<QString> text;
        std::optional<QString> engineOutcome;
        const char* outcome;
    } cases[] = {
        { "ready", false, QStringLiteral("hi there"), std::nullopt, "ready" },
        { "blank", false, QStringLiteral(" \n"), std::nullopt, "empty" },
        { "absent", false, std::nullopt, QString(), "empty" },
        { "given", true, QStringLiteral("hi"), QStringLiteral("timeout"), "timeout" },
    };
    for (const auto& c : cases) {
        // Each row gets its own directory, so the events of one row do not add to the count of
        // another. The "stale" text is planted so that the rows without raw sampling prove the old
        // key is removed, not merely left unwritten.
        const QString dir = makeSampleDirectory(QString::fromLatin1(c.name),
            JsonObject { { QStringLiteral("sessionID"), "S" },
                { QStringLiteral("rawSamplingEnabled"), c.raw },
                { QStringLiteral("deliverableText"), "stale" } });
        recorder->attachDeliverable(c.text, QStringLiteral("deliverable"), dir, QStringLiteral("R1"),
            c.engineOutcome, QStringLiteral("skipped"));
        const QJsonObject meta = metaOnDisk(dir);
        EXPECT_EQ(meta.value(u"deliveryEngineOutcome").toString(), QString::fromLatin1(c.outcome)) << c.name;
        EXPECT_EQ(meta.contains(u"deliverableText"), c.raw) << c.name;
        // The hash is stored whether or not the text is kept, and missing text is hashed as an
        // empty string.
        EXPECT_EQ(meta.value(u"deliverableContentHash").toString(),
            SessionSampleRecorder::contentHash(c.text.value_or(QString())))
            << c.name;
        // A literal time can match only if the recorder's clock is held fixed during the test.
        EXPECT_EQ(meta.value(u"deliverableAt").toString(), QStringLiteral("2026-01-02T03:04:05Z")) << c.name;
        EXPECT_EQ(meta.value(u"deliveryRequestID").toString(), QStringLiteral("R1")) << c.name;
        EXPECT_EQ(meta.value(u"engineSkipReason").toString(), QStringLiteral("skipped")) << c.name;

        const auto records = events(dir);
        // Both events appear in this order for each outcome, so "delivery.candidate.ready" is
        // written even when the result is empty or timed out. The terminal event's payload carries
        // the actual outcome.
        ASSERT_EQ(eventNames(records),
            (QStringList {
                QStringLiteral("delivery.candidate.ready"), QStringLiteral("delivery.request.terminal") }))
            << c.name;
        EXPECT_EQ(records[1].value(u"payload").toObject().value(u"outcome").toString(),
            QString::fromLatin1(c.outcome));
        // The high-water mark written with the metadata matches the events.
        EXPECT_EQ(meta.value(u"eventSequenceHighWater").toInt(), 2) << c.name;
    }
}

// Once a selection exists, a result that arrives later cannot change it, yet its details are still
// added to the metadata.
TEST_F(DeliveryJournal, LateResultAfterSelectionIsAttachedAndRecordedAsDiscarded)
{
    // Writes the selection straight into the starting metadata instead of calling
    // recordDeliverySelection(), so no selection event adds to the count below.
    const QString dir = makeSampleDirectory(QStringLiteral("s1"),
        JsonObject { { QStringLiteral("sessionID"), "S" },
            { QStringLiteral("usedSource"), "fallback-timeout" },
            { QStringLiteral("deliverySelectedSource"), "frozenStreaming" } });
    recorder->attachDeliverable(
        QStringLiteral("late"), QStringLiteral("deliverable"), dir, std::nullopt, std::nullopt, std::nullopt);

    const auto records = events(dir);
    // The discard event comes first and brings the total to three, against two for an attach with
    // no earlier selection.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].value(u"event").toString(), QStringLiteral("delivery.late_result.discarded"));
    EXPECT_EQ(records[0].value(u"payload").toObject(),
        (QJsonObject { { QStringLiteral("originalSelectedSource"), "frozenStreaming" },
            { QStringLiteral("incomingUsedSource"), "deliverable" },
            { QStringLiteral("contentLength"), 4 } }));
    const QJsonObject meta = metaOnDisk(dir);
    EXPECT_EQ(meta.value(u"deliverySelectedSource").toString(), QStringLiteral("frozenStreaming"));
    // The late text's length is stored ("late" is 4) although the selected source stays
    // frozenStreaming.
    EXPECT_EQ(meta.value(u"deliverableLength").toInt(), 4);
}

TEST_F(DeliveryJournal, AttachWithoutDirectoryOrMetadataIsDroppedAndLogged)
{
    LogCapture log;
    recorder->attachDeliverable(QStringLiteral("t"), QStringLiteral("deliverable"), kNoDirectory,
        std::nullopt, std::nullopt, std::nullopt);
    // A directory that exists but has no metadata, which is a different drop path from having no
    // directory at all.
    const QString bare = makeSampleDirectory(QStringLiteral("bare"), std::nullopt);
    recorder->attachDeliverable(
        QStringLiteral("t"), QStringLiteral("deliverable"), bare, std::nullopt, std::nullopt, std::nullopt);
    // The checks below look at the log and the directory directly, not through metaOnDisk() or
    // events(), so flush() runs first.
    flush();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "SessionSampleRecorder: attachDeliverable dropped (no sampleDirectory) source=deliverable")));
    EXPECT_TRUE(log.contains(QStringLiteral("SessionSampleRecorder: attach no meta for")));
    // The attach must not create metadata or an event file in a directory that had neither.
    EXPECT_TRUE(QDir(bare).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(DeliveryJournal, ContextualCorrectionIsRecordedUnderItsStagePrefix)
{
    const QString dir
        = makeSampleDirectory(QStringLiteral("s1"), JsonObject { { QStringLiteral("sessionID"), "S" } });
    ContextualASRCorrection::Result result;
    // "open ai" has 7 characters and "OpenAI" has 6, which gives the two lengths expected below.
    // The single default edit is enough for an editCount of 1.
    result.originalText = QStringLiteral("open ai");
    result.text = QStringLiteral("OpenAI");
    result.status = QStringLiteral("applied");
    result.edits = { ContextualASRCorrection::Edit {} };
    result.snapshotDigest = QStringLiteral("snap");
    // The session's digest differs from the result's "snap" on purpose: the checks expect
    // "digest", so the recorded snapshotDigest must come from the session.
    const ContextualCorrectionSession session { {}, QStringLiteral("contextual-asr-offline-v1"),
        QStringLiteral("lex"), QStringLiteral("digest") };

    recorder->recordContextualCorrection(result, session, QStringLiteral("structureInput"),
        QStringLiteral("whisper"), dir, QStringLiteral("R1"));
    // Ignored: unknown stage, and a missing request ID.
    recorder->recordContextualCorrection(
        result, session, QStringLiteral("preview"), QStringLiteral("whisper"), dir, QStringLiteral("R1"));
    recorder->recordContextualCorrection(
        result, session, QStringLiteral("delivery"), QStringLiteral("whisper"), dir, QString());

    const QJsonObject meta = metaOnDisk(dir);
    // The stage name is the prefix of a flat key. The dot is part of the key's name, not a path
    // into a nested object.
    EXPECT_EQ(meta.value(u"structureInputContextualCorrection.snapshotDigest").toString(),
        QStringLiteral("digest"));
    EXPECT_EQ(meta.value(u"structureInputContextualCorrection.editCount").toInt(), 1);
    EXPECT_EQ(meta.value(u"structureInputContextualCorrection.revisedLength").toInt(), 6);
    // "delivery" is an accepted stage name to look for here because the call using it had an empty
    // request ID; no key with that prefix may appear.
    EXPECT_FALSE(meta.contains(u"deliveryContextualCorrection.status"));

    const auto records = events(dir);
    // One record for three calls shows that the two ignored calls leave no event either.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value(u"payload").toObject(),
        (QJsonObject { { QStringLiteral("policyVersion"), "contextual-asr-offline-v1" },
            { QStringLiteral("snapshotDigest"), "digest" }, { QStringLiteral("lexiconDigest"), "lex" },
            { QStringLiteral("originalHash"), SessionSampleRecorder::contentHash(u"open ai") },
            { QStringLiteral("revisedHash"), SessionSampleRecorder::contentHash(u"OpenAI") },
            { QStringLiteral("originalLength"), 7 }, { QStringLiteral("revisedLength"), 6 },
            { QStringLiteral("editCount"), 1 }, { QStringLiteral("status"), "applied" },
            { QStringLiteral("stage"), "structureInput" }, { QStringLiteral("source"), "whisper" } }));
}

TEST_F(DeliveryJournal, ChunkNotesAccumulateAndHideTextWithoutRawSampling)
{
    const QString dir
        = makeSampleDirectory(QStringLiteral("s1"), JsonObject { { QStringLiteral("sessionID"), "S" } });
    // Two spaces count as empty for the outcome, but length and hash are taken from the untrimmed
    // text, hence textLength 2.
    recorder->noteChunk(0, 2, 1.2345, QStringLiteral("  "), std::nullopt, dir, QStringLiteral("R1"));
    recorder->noteChunk(
        1, 2, 0.5, QStringLiteral("words"), QStringLiteral("Request timed out"), dir, std::nullopt);

    const QJsonArray chunks = metaOnDisk(dir).value(u"chunks").toArray();
    // The second note is appended to the array and does not replace the first.
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].toObject(),
        (QJsonObject { { QStringLiteral("index"), 0 }, { QStringLiteral("total"), 2 },
            { QStringLiteral("duration"), 1.2345 }, { QStringLiteral("textLength"), 2 },
            { QStringLiteral("textHash"), SessionSampleRecorder::contentHash(u"  ") },
            { QStringLiteral("requestID"), "R1" } }));
    // Without raw sampling the error message is reduced to its kind by the same words that
    // chunkErrorKind() matches.
    EXPECT_EQ(chunks[1].toObject().value(u"errorKind").toString(), QStringLiteral("timeout"));
    EXPECT_FALSE(chunks[1].toObject().contains(u"text"));

    const auto records = events(dir);
    ASSERT_EQ(records.size(), 2u);
    const QJsonObject first = records[0].value(u"payload").toObject();
    EXPECT_EQ(first.value(u"outcome").toString(), QStringLiteral("empty"));
    // 1.2345 seconds becomes 1234 ms in the event and not 1235, while the metadata keeps the
    // duration unchanged.
    EXPECT_EQ(first.value(u"durationMs").toInt(), 1234);
    EXPECT_FALSE(first.contains(u"errorKind"));
    const QJsonObject second = records[1].value(u"payload").toObject();
    // An error decides the outcome even when text came with it: this chunk has "words" and still
    // reports engineError. The finer cause is in errorKind.
    EXPECT_EQ(second.value(u"outcome").toString(), QStringLiteral("engineError"));
    EXPECT_EQ(second.value(u"errorKind").toString(), QStringLiteral("timeout"));
    EXPECT_FALSE(second.contains(u"error"));
}

// With raw sampling on, the text and the full error message are stored, and the metadata chunk
// then carries error in place of errorKind.
TEST_F(DeliveryJournal, ChunkNotesKeepTextAndErrorWithRawSampling)
{
    const QString dir = makeSampleDirectory(QStringLiteral("s1"),
        JsonObject { { QStringLiteral("sessionID"), "S" }, { QStringLiteral("rawSamplingEnabled"), true } });
    recorder->noteChunk(0, 1, 2.0, QStringLiteral("words"), std::nullopt, dir, std::nullopt);
    recorder->noteChunk(1, 1, 2.0, std::nullopt, QStringLiteral("no speech"), dir, std::nullopt);

    const QJsonArray chunks = metaOnDisk(dir).value(u"chunks").toArray();
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].toObject().value(u"text").toString(), QStringLiteral("words"));
    EXPECT_EQ(chunks[1].toObject().value(u"error").toString(), QStringLiteral("no speech"));
    EXPECT_FALSE(chunks[1].toObject().contains(u"errorKind"));
    const auto records = events(dir);
    ASSERT_EQ(records.size(), 2u);
    // A chunk without an error still has the error key, set to an explicit JSON null. A missing
    // key would read as undefined, for which isNull() is false.
    EXPECT_TRUE(records[0].value(u"payload").toObject().value(u"error").isNull());
    EXPECT_TRUE(records[0].value(u"payload").toObject().contains(u"error"));
    EXPECT_EQ(
        records[1].value(u"payload").toObject().value(u"error").toString(), QStringLiteral("no speech"));
}

} // namespace
} // namespace velmora::test
