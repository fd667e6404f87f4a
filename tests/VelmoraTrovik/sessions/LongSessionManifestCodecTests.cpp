/*
 * Tests the JSON form of the session manifest, and of the revision edits nested in it, in both
 * directions. Decoding tests take one small valid manifest, change a single member by dotted path,
 * and expect either a value or an error carrying a kind and a bracketed path. Encoding tests fill
 * a Manifest in memory, then compare its bytes or decode them again and compare whole values. Two
 * tests leave a date unset and expect the encode itself to fail, naming that date's path. Each
 * test builds its own values, so no order between tests is needed.
 */
#include "LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

const QByteArray kSessionID = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// The smallest manifest the reader accepts, with one segment and one batch
// so that their required keys can be taken away too.
QJsonObject minimalManifest()
{
    // A slip in this text shows up only at run time: on bad JSON fromJson gives a null document,
    // and object() then gives an empty object. The required-keys test decodes the unchanged
    // manifest first, which would expose that.
    return QJsonDocument::fromJson(R"({
        "recordingBatches": [{"id": "11111111-2222-3333-4444-555555555555", "startedAt": "2025-03-01T09:00:00Z",
            "endedAt": "2025-03-01T09:30:00Z", "durationSeconds": 1800,
            "characterContributions": [{"recordedAt": "2025-03-01T09:10:00Z", "characterCount": 12}]}],
        "sessionID": "7C9E6679-7425-40DE-944B-E07FC1F90AE7",
        "startedAt": "2025-03-01T09:00:00Z",
        "updatedAt": "2025-03-01T09:30:00Z",
        "segments": [{"index": 0, "status": "completed", "queuedAt": "2025-03-01T09:00:05Z", "text": "你好",
            "revisionEdits": [{"inputStage": "engineText", "sourceUTF16Offset": 0, "sourceUTF16Length": 1,
                "source": "妳", "replacement": "你", "reason": "userLearnedCorrection"}]}],
        "terminal": true
    })")
        .object();
}

// Sets (or with an undefined value removes) the member at a dotted path;
// "segments.0.index" walks into arrays.
QJsonValue withMember(const QJsonValue& value, QStringList path, const QJsonValue& member)
{
    // The path is taken by value, so removing its head leaves the tail for the recursive call. For
    // "segments.0.index" the calls see "segments", then "0", then "index", and the last one has an
    // empty tail and makes the change. The path must hold at least one part.
    const QString head = path.takeFirst();
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        // The part must be the number of an element that exists: toInt gives 0 for text that is no
        // number, which would silently change the first element.
        const int i = head.toInt();
        array[i] = path.isEmpty() ? member : withMember(array[i], path, member);
        return array;
    }
    // A value that is no object converts to an empty one, so a misspelled path adds a new branch
    // instead of failing. Check a new case's path against the minimal manifest.
    QJsonObject object = value.toObject();
    if (path.isEmpty()) {
        if (member.isUndefined())
            object.remove(head);
        else
            object[head] = member;
    } else {
        // Qt's JSON values are copies, so the changed child has to be stored back at each level;
        // otherwise the change would be lost on return.
        object[head] = withMember(object[head], path, member);
    }
    return object;
}

// Encodes a fresh minimal manifest with one member changed, so cases cannot affect one another. A
// path without dots names a top-level key: "endedAt" adds one to the manifest and leaves the
// batch's own endedAt alone.
QByteArray manifestWith(const QString& path, const QJsonValue& member)
{
    const QJsonValue changed = withMember(minimalManifest(), path.split(u'.'), member);
    return QJsonDocument(changed.toObject()).toJson(QJsonDocument::Compact);
}

TEST(LongSessionManifestCodec, ReadsOnlyManifestsWhoseRequiredKeysArePresentAndWellTyped)
{
    // The two paths name the same place in different notations: path is the dotted form withMember
    // walks, errorPath the form the reader reports, as in "segments.0.index" and
    // "segments[0].index". They also differ when the error lies below the changed member, as with
    // the rule that lacks its score.
    struct Case {
        const char* path;
        QJsonValue member;
        JsonReadError::Kind kind;
        const char* errorPath;
    };
    const QJsonValue removed(QJsonValue::Undefined);
    // The kinds follow a pattern. A required key that is absent or null is missingValue; a value
    // of the wrong shape, including a string that is no UUID or a count of 1.5, is wrongType; a
    // well-formed string outside a fixed set of names is unknownValue. Several rows add an
    // optional key that the minimal manifest does not have, such as rawCharacterCount.
    const Case cases[] = {
        { "sessionID", removed, JsonReadError::Kind::missingValue, "sessionID" },
        { "startedAt", removed, JsonReadError::Kind::missingValue, "startedAt" },
        { "updatedAt", QJsonValue::Null, JsonReadError::Kind::missingValue, "updatedAt" },
        { "segments", removed, JsonReadError::Kind::missingValue, "segments" },
        { "terminal", removed, JsonReadError::Kind::missingValue, "terminal" },
        { "segments.0.index", removed, JsonReadError::Kind::missingValue, "segments[0].index" },
        { "segments.0.status", removed, JsonReadError::Kind::missingValue, "segments[0].status" },
        { "segments.0.queuedAt", removed, JsonReadError::Kind::missingValue, "segments[0].queuedAt" },
        { "recordingBatches.0.characterContributions", removed, JsonReadError::Kind::missingValue,
            "recordingBatches[0].characterContributions" },
        { "recordingBatches.0.characterContributions.0.characterCount", removed,
            JsonReadError::Kind::missingValue,
            "recordingBatches[0].characterContributions[0].characterCount" },
        { "terminal", QStringLiteral("yes"), JsonReadError::Kind::wrongType, "terminal" },
        { "sessionID", QStringLiteral("session-1"), JsonReadError::Kind::wrongType, "sessionID" },
        // Whole seconds are all this store writes.
        { "startedAt", QStringLiteral("2025-03-01T09:00:00.250Z"), JsonReadError::Kind::wrongType,
            "startedAt" },
        { "rawCharacterCount", 1.5, JsonReadError::Kind::wrongType, "rawCharacterCount" },
        // Optional keys still fail when mistyped.
        { "recordFolderName", 7, JsonReadError::Kind::wrongType, "recordFolderName" },
        { "displayTitleSource", QStringLiteral("robot"), JsonReadError::Kind::unknownValue,
            "displayTitleSource" },
        { "insights", QStringLiteral("none"), JsonReadError::Kind::wrongType, "insights" },
        { "recognitionCorrectionRules",
            QJsonArray { QJsonObject { { "source", "a" }, { "replacement", "b" } } },
            JsonReadError::Kind::missingValue, "recognitionCorrectionRules[0].score" },
        { "segments.0.revisionEdits.0.inputStage", QStringLiteral("lateStage"),
            JsonReadError::Kind::unknownValue, "segments[0].revisionEdits[0].inputStage" },
        { "segments.0.revisionEdits.0.reason", QStringLiteral("guess"), JsonReadError::Kind::unknownValue,
            "segments[0].revisionEdits[0].reason" },
    };
    // The unchanged manifest must decode, or the refusals below would prove nothing about the one
    // member each case changes.
    ASSERT_TRUE(Manifest::decode(QJsonDocument(minimalManifest()).toJson()));
    for (const Case& c : cases) {
        // Some paths occur twice, "terminal" for instance, so a failure has to be placed by the
        // expected kind as well as by this trace.
        SCOPED_TRACE(c.path);
        const JsonReadResult<Manifest> decoded
            = Manifest::decode(manifestWith(QString::fromUtf8(c.path), c.member));
        // The error may be read only from a failed result, so a manifest that is wrongly accepted
        // ends the test here.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, c.kind);
        EXPECT_EQ(decoded.error().path, QString::fromUtf8(c.errorPath));
    }
    // These two inputs fail before any key matters: one is valid JSON whose root is an array, the
    // other breaks off after a colon. Only the refusal is checked, not its kind.
    EXPECT_FALSE(Manifest::decode("[]"));
    EXPECT_FALSE(Manifest::decode("{\"sessionID\":"));
}

// Each stored status name reads as its status and is written back as it was
// read; a name this version does not know still reads, as a segment that is
// not done, and survives a rewrite unchanged.
TEST(LongSessionManifestCodec, SegmentStatusNamesReadAsTheirStatusAndUnknownOnesSurviveARewrite)
{
    using Status = LongSessionSegmentStatus;
    struct Case {
        const char* name;
        Status status;
        bool acceptable;
    };
    // Only completed and empty count as acceptable. Names match by exact case, so "Completed" is
    // as unknown as "retrying", and an empty name is unknown too rather than missing.
    const std::vector<Case> cases = {
        { "completed", Status::completed, true },
        { "empty", Status::empty, true },
        { "failed", Status::failed, false },
        { "hitTokenLimit", Status::hitTokenLimit, false },
        { "unresolvedLanguage", Status::unresolvedLanguage, false },
        { "retrying", Status::unknown, false },
        { "Completed", Status::unknown, false },
        { "", Status::unknown, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded
            = Manifest::decode(manifestWith(QStringLiteral("segments.0.status"), QString::fromUtf8(c.name)));
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->segments.size(), 1);
        EXPECT_EQ(decoded->segments[0].status, c.status);
        EXPECT_EQ(decoded->segments[0].isAcceptable(), c.acceptable);
        const Result<QByteArray> encoded = decoded->encode();
        ASSERT_TRUE(encoded);
        // The output is read with Qt's parser instead of Manifest::decode, because the stored text
        // is what matters. For "retrying" the status is unknown, yet the string written must still
        // be "retrying"; comparing statuses alone would not notice a lost name.
        const QJsonObject segment
            = QJsonDocument::fromJson(*encoded).object().value(u"segments").toArray().at(0).toObject();
        EXPECT_EQ(segment.value(u"status").toString(), QString::fromUtf8(c.name));
    }
}

TEST(LongSessionManifestCodec, AbsentNullAndUndecodableCorrectionReadAsTheirDefaults)
{
    // This manifest has none of the optional top-level keys tried below, so it is the yardstick
    // for how an absent key reads.
    const JsonReadResult<Manifest> plain = Manifest::decode(QJsonDocument(minimalManifest()).toJson());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->rawCharacterCount, 0);
    EXPECT_EQ(plain->structuredCharacterCount, 0);

    for (const char* key : { "recordFolderName", "endedAt", "durationSeconds", "insights", "rawEditedAt" }) {
        SCOPED_TRACE(key);
        const auto decoded = Manifest::decode(manifestWith(QString::fromUtf8(key), QJsonValue::Null));
        ASSERT_TRUE(decoded);
        // Comparing whole manifests shows both that null reads as absent and that it disturbs no
        // other member.
        EXPECT_EQ(*decoded, *plain);
    }
    // A frozen correction that does not decode is the one bad value that is
    // dropped instead of failing the manifest, and the next write leaves it out.
    const auto badCorrection
        = Manifest::decode(manifestWith(QStringLiteral("frozenContextualCorrection"), 7));
    ASSERT_TRUE(badCorrection);
    EXPECT_FALSE(badCorrection->frozenContextualCorrection);
    EXPECT_EQ(*badCorrection, *plain);
    const auto bytes = badCorrection->encode();
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(bytes->contains("frozenContextualCorrection"));
}

TEST(LongSessionManifestCodec, WritesKeysInDeclarationOrderAndLeavesAbsentOnesOut)
{
    Manifest manifest;
    manifest.recordFolderName = QStringLiteral("Work/会议");
    // Parsed from lower case but expected in upper case and without braces below, so the output is
    // the codec's own spelling of the UUID, not an echo of the input.
    manifest.sessionID = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
    // The 999 milliseconds tell cutting off from rounding: the expected text is 09:30:00Z, where
    // rounding would give 09:30:01Z.
    manifest.startedAt = utc(2025, 3, 1, 9, 30, 0, 999);
    manifest.updatedAt = utc(2025, 3, 1, 9, 31);
    Segment first = segment(0, QStringLiteral("hello"));
    first.queuedAt = utc(2025, 3, 1, 9, 30, 5);
    first.endSec = 2.5;
    manifest.segments = { first };
    manifest.terminal = true;
    manifest.durationSeconds = 30;
    manifest.displayTitleSource = LongSessionDisplayTitleSource::ai;

    const Result<QByteArray> bytes = manifest.encode();
    ASSERT_TRUE(bytes);
    // The comparison is byte for byte, so key order, spacing and escaping are all fixed: the
    // Chinese text and the slash stay unescaped, and 30 has no decimal point. The two character
    // counts were never set and still appear as 0, while unset optional members leave no key. A
    // new key that is written by default changes this text.
    EXPECT_EQ(*bytes,
        QByteArray(
            R"({"recordFolderName":"Work/会议","sessionID":"7C9E6679-7425-40DE-944B-E07FC1F90AE7",)"
            R"("startedAt":"2025-03-01T09:30:00Z","updatedAt":"2025-03-01T09:31:00Z",)"
            R"("segments":[{"index":0,"text":"hello","status":"completed","queuedAt":"2025-03-01T09:30:05Z",)"
            R"("endSec":2.5}],"terminal":true,"durationSeconds":30,"rawCharacterCount":0,)"
            R"("structuredCharacterCount":0,"displayTitleSource":"ai"})"));

    // The fraction of a second does not survive the round trip; nothing else changes.
    const JsonReadResult<Manifest> back = Manifest::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->startedAt, utc(2025, 3, 1, 9, 30));
    // Only startedAt is adjusted, so a change to another member during the round trip still fails
    // the comparison.
    Manifest expected = manifest;
    expected.startedAt = utc(2025, 3, 1, 9, 30);
    EXPECT_EQ(*back, expected);
}

TEST(LongSessionManifestCodec, EveryMemberSurvivesARoundTrip)
{
    // Members are set by hand to values that differ from an unset one. A member added to the
    // manifest must be set here too: left unset, it would compare default with default and pass
    // even if the codec dropped it.
    Manifest m;
    m.recordFolderName = QStringLiteral("Lectures");
    m.liveAudioSourceRaw = QStringLiteral("microphoneAndSystem");
    // An explicit false, since this member can also be unset; false must come back as false, not
    // as absent.
    m.isManualNote = false;
    m.sharedRecordDeletedAt = utc(2025, 4, 1);
    m.lastRecordedAt = utc(2025, 3, 2);
    // The dates carry no milliseconds, because the codec drops them and the final comparison would
    // then fail. Fractions such as 3600.25 and 0.125 are exact in binary, so they can be compared
    // with plain equality.
    m.recordingBatches = QList<Store::RecordingBatch> { { QUuid::createUuid(), utc(2025, 3, 1),
        utc(2025, 3, 1, 1), 3600.25, { { utc(2025, 3, 1, 0, 30), 42 } } } };
    m.sessionID = QUuid::createUuid();
    m.startedAt = utc(2025, 3, 1);
    m.updatedAt = utc(2025, 3, 2, 1);
    // The index is 3 although this is the only segment: it is stored data and need not match the
    // position in the list.
    Segment full = segment(3, QStringLiteral("engine"));
    full.error = QStringLiteral("engine_empty_input_detected=1");
    full.audioPath = QStringLiteral("/tmp/seg 3.wav");
    full.completedAt = utc(2025, 3, 1, 0, 1);
    full.startSec = 0.125;
    full.endSec = 10;
    full.hitTokenLimit = false;
    full.attempt = 2;
    full.detectedLanguageIdentifier = QStringLiteral("zh");
    full.validationStatus = QStringLiteral("accepted");
    full.validationReason = QStringLiteral("none");
    full.recognitionStartedAt = utc(2025, 3, 1, 0, 0, 59);
    full.revisedText = QStringLiteral("revised");
    full.revisionPolicyID = QStringLiteral("policy");
    full.revisionGlossaryDigest = QStringLiteral("digest");
    full.revisionEdits = QList<LongSessionTranscriptRevisionEdit> {
        { LongSessionTranscriptRevisionEdit::InputStage::contextualCorrectionOutput, 2, 1,
            QStringLiteral("x"), QStringLiteral("y"), LongSessionTranscriptRevisionEdit::Reason::audioOverlap,
            QStringList {}, QStringLiteral("snap") }
    };
    full.continuousSeriesID = QUuid::createUuid();
    full.overlapWithPreviousMilliseconds = 1500;
    m.segments = { full };
    m.terminal = false;
    m.endedAt = utc(2025, 3, 1, 1);
    m.durationSeconds = 3600.25;
    m.rawCharacterCount = 12;
    m.structuredCharacterCount = 9;
    m.structureModeID = QStringLiteral("meetingNotes");
    m.structureStatus = QStringLiteral("completed");
    m.displayTitle = QStringLiteral("周会");
    m.displayTitleSource = LongSessionDisplayTitleSource::user;
    m.previewText = QStringLiteral("preview");
    m.transcriptionStatus = QStringLiteral("incomplete");
    m.sourceDurationSeconds = 3599.5;
    m.rawEditedAt = utc(2025, 3, 2);
    LongSessionInsightState insights;
    insights.updatedAt = utc(2025, 3, 2);
    insights.summary = QStringLiteral("summary");
    m.insights = insights;
    m.structureSourceStale = true;
    m.insightsSourceStale = false;
    m.activeAnalysisRunID = QUuid::createUuid();
    m.pendingAnalysisRunID = QUuid::createUuid();
    m.recognitionGlossaryTerms = QStringList { QStringLiteral("Velmora"), QStringLiteral("周报") };
    m.recognitionGlossaryDigest = QStringLiteral("g");
    m.transcriptRevisionPolicyID = QStringLiteral("p");
    m.recognitionCorrectionRules = QList<UserLearnedCorrectionReviser::Rule> { { "a", "b", 3 } };
    ContextualCorrectionSession correction;
    correction.policyVersion = QStringLiteral("v1");
    correction.digest = QStringLiteral("d");
    m.frozenContextualCorrection = correction;

    const Result<QByteArray> bytes = m.encode();
    ASSERT_TRUE(bytes);
    const JsonReadResult<Manifest> back = Manifest::decode(*bytes);
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // good result.
    ASSERT_TRUE(back) << back.error().path.toStdString();
    EXPECT_EQ(*back, m);
    // The empty rule list of the edit is kept as a list.
    EXPECT_TRUE(bytes->contains(R"("ruleIDs":[])"));
}

TEST(LongSessionManifestCodec, AnInvalidRequiredDateIsRefusedBeforeAnythingIsWritten)
{
    Manifest manifest;
    manifest.sessionID = QUuid::createUuid();
    manifest.startedAt = utc(2025, 3, 1);
    manifest.updatedAt = utc(2025, 3, 1);
    // queuedAt is left unset, and a default QDateTime is invalid. The other required dates are
    // valid, so this is the only one the encoder can object to.
    Segment unqueued;
    unqueued.index = 4;
    unqueued.status = LongSessionSegmentStatus::completed;
    manifest.segments = { unqueued };
    const Result<QByteArray> bytes = manifest.encode();
    ASSERT_FALSE(bytes);
    const auto* error = bytes.error().as<LongSessionManifestEncodingError>();
    ASSERT_TRUE(error);
    // The path counts positions in the list, not the segment's own index: the segment with index 4
    // is reported as segments[0].
    EXPECT_EQ(error->path, QStringLiteral("segments[0].queuedAt"));
    EXPECT_FALSE(bytes.error().message(AppLanguage::en).isEmpty());
}

TEST(LongSessionManifestCodec, AnInsightDateNoReaderCouldTakeBackIsRefusedBeforeAnythingIsWritten)
{
    Manifest manifest;
    manifest.sessionID = QUuid::createUuid();
    manifest.startedAt = utc(2025, 3, 1);
    manifest.updatedAt = utc(2025, 3, 1);

    LongSessionInsightItem item;
    item.seq = 1;
    item.point = QStringLiteral("Ship on Friday");
    item.createdAt = utc(2025, 3, 1);
    LongSessionInsightRevisionSnapshot replaced;
    replaced.replacedAt = utc(2025, 3, 1);
    // The second snapshot has no replacedAt, so this item is itself a bad sample whose fault lies
    // one level down. It serves the "revision" case.
    item.revisionHistory = QList<LongSessionInsightRevisionSnapshot> { replaced, LongSessionInsightRevisionSnapshot {} };
    LongSessionInsightItem undated = item;
    undated.createdAt = QDateTime();
    // The copy brought the faulty history along. Without it, the missing createdAt is the only
    // date that can be reported.
    undated.revisionHistory.reset();

    LongSessionInsightState valid;
    valid.updatedAt = utc(2025, 3, 1);
    // Also a copy of the bad item, mended by keeping only the dated snapshot; valid must encode
    // without error.
    LongSessionInsightItem good = item;
    good.revisionHistory = QList<LongSessionInsightRevisionSnapshot> { replaced };
    valid.items = { good };

    struct Case {
        const char* name;
        std::function<void(LongSessionInsightState&)> spoil;
        QString path;
    };
    // Each function breaks one date in a copy of the valid state. Appending puts the bad item
    // after the good one, hence items[1], while "revision" replaces the list, hence items[0] with
    // its second snapshot, revisionHistory[1]. The lambdas hold item and undated by reference, so
    // both must outlive the loop.
    const QList<Case> cases {
        { "state", [](LongSessionInsightState& s) { s.updatedAt = QDateTime(); }, QStringLiteral("insights.updatedAt") },
        { "item", [&](LongSessionInsightState& s) { s.items.append(undated); }, QStringLiteral("insights.items[1].createdAt") },
        { "revision", [&](LongSessionInsightState& s) { s.items = { item }; },
            QStringLiteral("insights.items[0].revisionHistory[1].replacedAt") },
        { "final item", [&](LongSessionInsightState& s) { s.finalItems = QList<LongSessionInsightItem> { undated }; },
            QStringLiteral("insights.finalItems[0].createdAt") },
    };
    // The untouched state has to encode and decode first, so that each later refusal can be put
    // down to the date its case removes.
    manifest.insights = valid;
    const Result<QByteArray> written = manifest.encode();
    ASSERT_TRUE(written);
    const JsonReadResult<Manifest> back = Manifest::decode(*written);
    ASSERT_TRUE(back) << back.error().path.toStdString();
    EXPECT_EQ(back->insights, valid);
    for (const Case& c : cases) {
        // A fresh copy per case; otherwise the cleared updatedAt of the first case would stay and
        // could mask the paths expected after it.
        LongSessionInsightState state = valid;
        c.spoil(state);
        manifest.insights = state;
        const Result<QByteArray> bytes = manifest.encode();
        ASSERT_FALSE(bytes) << c.name;
        const auto* error = bytes.error().as<LongSessionManifestEncodingError>();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->path, c.path) << c.name;
    }
}

TEST(LongSessionTranscriptRevisionEditCodec, WritesTheEightKeysInOrderAndKeepsAnEmptyRuleList)
{
    using Edit = LongSessionTranscriptRevisionEdit;
    // The two nullopt members are the rule IDs and the snapshot digest, so six of the eight keys
    // are written. The null QString still gives "source":"", since a required string is not left
    // out.
    const Edit bare { Edit::InputStage::termBoundaryOutput, 2, 0, QString(), QStringLiteral("·"),
        Edit::Reason::termBoundary, std::nullopt, std::nullopt };
    const auto bytes = JsonWriter::write(bare.toJson(), {});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes,
        QByteArray(R"({"inputStage":"termBoundaryOutput","sourceUTF16Offset":2,"sourceUTF16Length":0,)"
                   R"("source":"","replacement":"·","reason":"termBoundary"})"));

    Edit withEmptyRules = bare;
    withEmptyRules.ruleIDs = QStringList {};
    Edit full = bare;
    full.ruleIDs = QStringList { QStringLiteral("r1"), QStringLiteral("r2") };
    full.contextualSnapshotDigest = QStringLiteral("abc");
    // Three forms make the round trip: both optional members absent, an empty rule list, and both
    // present. Writing and reading use the edit's own functions, without a manifest around it.
    for (const Edit& edit : { bare, withEmptyRules, full }) {
        const auto written = JsonWriter::write(edit.toJson(), {});
        ASSERT_TRUE(written);
        const auto reader = JsonReader::parse(*written);
        ASSERT_TRUE(reader);
        const auto back = Edit::fromJson(*reader);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, edit);
    }
    // Without this difference the round trip above could not tell an empty rule list from an
    // absent one.
    EXPECT_NE(withEmptyRules, bare);

    // The optional keys read null as absent; the six others are required.
    const auto nulls = JsonReader::parse(
        R"({"inputStage":"engineText","sourceUTF16Offset":0,"sourceUTF16Length":1,"source":"a","replacement":"b",)"
        R"("reason":"audioOverlap","ruleIDs":null,"contextualSnapshotDigest":null})");
    ASSERT_TRUE(nulls);
    const auto read = Edit::fromJson(*nulls);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->ruleIDs);
    const auto missing = JsonReader::parse(R"({"inputStage":"engineText","sourceUTF16Offset":0,"source":"a",)"
                                           R"("replacement":"b","reason":"audioOverlap"})");
    // The text is valid JSON, so parsing succeeds; the missing length is noticed only when the
    // edit is read from it.
    ASSERT_TRUE(missing);
    const auto refused = Edit::fromJson(*missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().path, QStringLiteral("sourceUTF16Length"));
}

} // namespace
} // namespace velmora::test
