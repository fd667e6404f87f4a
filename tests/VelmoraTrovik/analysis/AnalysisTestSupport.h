/*
 * Builds fixed, repeatable values for tests of analysis records: dates, UUIDs, windows, runs,
 * attempts, candidates and artifacts, with helpers that turn JSON into comparable forms. The
 * builders lean on one another: fullRun starts from freshRun, both take their IDs and dates from
 * the fixed helpers, and the default attempt and the artifact carry values that match the default
 * run. withMember then edits one member of a serialised record by its path, so that a test can
 * start from a complete object and change a single thing.
 */
#pragma once

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisAttempt.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingArtifact.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::test {

// A fixed UTC instant, so two calls with the same offset are equal on any machine and in any time
// zone. analysisDate(60) is 05:07:07 on the same day.
inline QDateTime analysisDate(int secondsAfter = 0)
{
    return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC).addSecs(secondsAfter);
}

// Puts `n`, padded to four digits, at the end of the last group: 1 ends in 0001 and 9000 in 9000.
// Keep `n` between 0 and 9999, since a fifth digit makes the text no UUID and fromString then
// returns a null one.
inline QUuid fixedUuid(int n)
{
    return QUuid::fromString(
        QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d%1").arg(n, 4, 10, QLatin1Char('0')));
}

// A failed write is recorded as a test failure and gives empty bytes, so the caller goes on
// instead of reading a missing value.
inline QByteArray compactJson(const JsonValue& value)
{
    const auto bytes = JsonWriter::write(value, JsonWriter::Options {});
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(QByteArray());
}

// toObject turns anything but an object into an empty object, so a wrong kind shows only in the
// caller's comparison.
inline QJsonObject qtObject(const JsonValue& value)
{
    return value.toQJsonValue().toObject();
}

// The values are matched by position, so they must follow the order in which the profile takes
// them.
inline PostMeetingCapabilityProfile localPersonalProfile()
{
    return { false, 0, 1400, 1800, 200, 2200, 1, 2560, 2560 };
}

inline LongSessionAnalysisWindow window(const QString& id, qint64 start, qint64 end)
{
    LongSessionAnalysisWindow window;
    window.id = id;
    window.coreSourceIDs = { QStringLiteral("S000001") };
    window.coreStartChar = start;
    window.coreEndChar = end;
    return window;
}

// A run as its creator makes it: required fields only.
inline LongSessionAnalysisRun freshRun(const QUuid& id = fixedUuid(1))
{
    LongSessionAnalysisRun run;
    run.id = id;
    run.sessionID = fixedUuid(9000);
    run.kind = LongSessionAnalysisRunKind::postMeeting;
    run.providerGroup = QStringLiteral("local:qwen3:8b");
    run.modelID = QStringLiteral("qwen3:8b");
    run.endpointSHA256 = QString(64, u'e');
    run.sourceRevisionSHA256 = QString(64, u'a');
    run.promptVersion = QStringLiteral("post-meeting-v1");
    run.capabilityProfile = localPersonalProfile();
    run.startedAt = analysisDate();
    run.updatedAt = analysisDate();
    run.status = LongSessionAnalysisRunStatus::running;
    return run;
}

// A personal run with every optional field set.
inline LongSessionAnalysisRun fullRun()
{
    LongSessionAnalysisRun run = freshRun();
    run.kind = LongSessionAnalysisRunKind::postPersonal;
    run.actualProviderID = QStringLiteral("ollama");
    LongSessionAnalysisWindow recovered = window(QStringLiteral("W0002-1"), 40, 90);
    recovered.contextBefore = QStringLiteral("before");
    // The type is spelled out to store a list that is present and empty; a bare {} would reset an
    // optional to unset.
    recovered.recoveryTargetSourceIDs = QStringList {};
    run.windows = { window(QStringLiteral("W0001"), 0, 40), recovered };
    run.completedWindowIDs = { QStringLiteral("W0001") };
    run.failedWindowIDs = { QStringLiteral("W0002-1") };
    run.endedAt = analysisDate(60);
    run.status = LongSessionAnalysisRunStatus::completed;
    run.finalArtifactPath = QStringLiteral("artifacts/final.json");
    run.error = QStringLiteral("personal-summary-failed");
    run.providerErrorMessage = QStringLiteral("HTTP 503");
    run.activationStatus = LongSessionAnalysisActivationStatus::failed;
    run.activationError = QStringLiteral("原文版本已经变化");
    run.activationWarning = QStringLiteral("2 notes skipped");
    run.activatedAt = analysisDate(90);
    run.droppedCandidateCounts = std::map<QString, qint64> { { QStringLiteral("W0001"), 2 } };
    run.personalRecoveryIdentity = QString(64, u'1');
    run.personalRuntimeIdentity = QString(64, u'2');
    run.personalRecordContextSHA = QString(64, u'3');
    run.personalExecutionID = fixedUuid(2);
    run.personalOrganizationCheckpointIdentity = QString(64, u'4');
    run.personalExtractionHashes
        = std::map<QString, QString> { { QStringLiteral("W0001"), QString(64, u'5') } };
    run.personalSourceFrame
        = PersonalSourceFrame { PersonalSourceFrame::Kind::owner, { QStringLiteral("S000001") } };
    run.personalEvidenceAttempts
        = std::map<QString, QUuid> { { QStringLiteral("personal-source-frame.json"), fixedUuid(2) } };
    return run;
}

// An attempt as the call wrapper starts it: required fields only.
inline LongSessionAnalysisAttempt startedAttempt(const QUuid& attemptID = fixedUuid(100))
{
    LongSessionAnalysisAttempt attempt;
    attempt.attemptID = attemptID;
    attempt.runID = fixedUuid(1);
    attempt.stage = LongSessionAnalysisAttemptStage::extract;
    attempt.unitID = QStringLiteral("W0001");
    attempt.inputSHA256 = QString(64, u'f');
    attempt.inputCharacterCount = 1200;
    attempt.modelID = QStringLiteral("qwen3:8b");
    attempt.contextTokens = 8192;
    attempt.maxOutputTokens = 2560;
    // The path is derived from the attempt's own ID, so a test that changes the ID later must
    // derive it again.
    attempt.requestPath = LongSessionAnalysisAttempt::requestPathFor(attemptID);
    attempt.createdAt = analysisDate();
    return attempt;
}

// The same sources go to the card and to its single detail, so the two agree.
inline LongSessionMeetingCandidate candidate(const QString& id, const QStringList& sourceIDs)
{
    LongSessionMeetingCandidate candidate;
    candidate.id = id;
    candidate.type = LongSessionInsightKind::decision;
    candidate.title = QStringLiteral("预算先不动");
    candidate.details = { { QStringLiteral("等财务确认"), sourceIDs } };
    candidate.sourceIDs = sourceIDs;
    candidate.firstSourceStartChar = 0;
    return candidate;
}

inline LongSessionMeetingArtifact finalArtifact()
{
    LongSessionMeetingArtifact artifact;
    // The same digest as in freshRun, so the artifact fits that run's source revision.
    artifact.sourceRevisionSHA256 = QString(64, u'a');
    artifact.meetingTitle = QStringLiteral("预算会议");
    artifact.items = { candidate(QStringLiteral("W0001-C0001"), { QStringLiteral("S000001") }) };
    artifact.createdAt = analysisDate();
    return artifact;
}

// `object` with the member at `path` ("a.b[1].c") replaced by `value`, or
// removed when there is none. Every step of the path must exist.
inline QJsonValue withMember(QJsonValue at, QStringView path, const std::optional<QJsonValue>& value)
{
    // Takes one step off the path: a key, an optional index, one dot, then the rest. "a.b[1].c"
    // gives key "a" and rest "b[1].c"; that gives key "b", index "1" and rest "c".
    static const QRegularExpression step(QStringLiteral(R"(^([^.\[]*)(?:\[(\d+)\])?\.?(.*)$)"));
    const QRegularExpressionMatch match = step.match(path);
    const QString key = match.captured(1);
    const QString index = match.captured(2);
    const QString rest = match.captured(3);
    if (!key.isEmpty()) {
        QJsonObject object = at.toObject();
        if (index.isEmpty() && rest.isEmpty()) {
            if (value)
                object.insert(key, *value);
            else
                object.remove(key);
            return object;
        }
        // An index after a key is handed down as a step of its own, so "b[1].c" looks up "b" and
        // goes on with "[1].c", which has no key and reaches the array code below.
        const QString inner
            = index.isEmpty() ? rest : u'[' + index + u']' + (rest.isEmpty() ? u""_qs : u'.' + rest);
        // Qt's JSON values are copies, so the changed child has to be put back at each level on
        // the way up.
        object.insert(key, withMember(object.value(key), inner, value));
        return object;
    }
    QJsonArray array = at.toArray();
    const int i = index.toInt();
    if (rest.isEmpty()) {
        if (value)
            array.replace(i, *value);
        else
            array.removeAt(i);
        return array;
    }
    array.replace(i, withMember(array.at(i), rest, value));
    return array;
}

inline QJsonObject withMember(
    const QJsonObject& object, QStringView path, const std::optional<QJsonValue>& value)
{
    // The explicit QJsonValue selects the overload above; passing `object` itself would call this
    // function again without end.
    return withMember(QJsonValue(object), path, value).toObject();
}

} // namespace velmora::test
