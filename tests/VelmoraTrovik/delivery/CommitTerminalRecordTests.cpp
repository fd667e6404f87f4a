#include "VelmoraTrovik/delivery/CommitTerminalRecord.h"

#include "VelmoraTrovik/dictation/ShortDictationControllerFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using Status = AccessibilityWriter::PasteStatus;
using Stage = AccessibilityWriter::PasteFailureStage;
using Reason = AccessibilityWriter::ClipboardOnlyReason;

} // namespace

TEST(CommitTerminalRecord, PayloadTable)
{
    const QString said = QStringLiteral("héllo 👋🏽");
    AccessibilityWriter::PasteResult bare;
    bare.status = Status::clipboardOnly;
    bare.verification = AccessibilityWriter::PasteVerification::notAttempted;

    struct Case {
        const char* name;
        QString source;
        QString text;
        QString outcome;
        std::optional<AccessibilityWriter::PasteResult> result;
        QStringList keys;
        JsonObject expected; // members checked by value
    };
    const QStringList six { QStringLiteral("outcome"), QStringLiteral("commitSource"),
        QStringLiteral("contentHash"), QStringLiteral("contentLength"), QStringLiteral("verification"),
        QStringLiteral("insertedHash") };
    const QStringList twelve = six
        + QStringList { QStringLiteral("failureStage"), QStringLiteral("pasteboardLength"),
              QStringLiteral("pasteboardHash"), QStringLiteral("targetBundle"),
              QStringLiteral("focusRestored"), QStringLiteral("pasteSent") };
    const std::vector<Case> cases {
        { "empty commit", QStringLiteral("empty"), QString(), QStringLiteral("empty"), std::nullopt, six,
            JsonObject { { QStringLiteral("outcome"), "empty" }, { QStringLiteral("commitSource"), "empty" },
                { QStringLiteral("contentHash"), SessionSampleRecorder::contentHash(QString()) },
                { QStringLiteral("contentLength"), 0 }, { QStringLiteral("verification"), "notApplicable" },
                { QStringLiteral("insertedHash"), nullptr } } },
        { "no result for a real outcome", QStringLiteral("deliverable"), said, QStringLiteral("pasted"),
            std::nullopt, six,
            JsonObject { { QStringLiteral("contentLength"), 7 },
                { QStringLiteral("verification"), "unavailable" },
                { QStringLiteral("contentHash"), SessionSampleRecorder::contentHash(said) } } },
        { "verified paste", QStringLiteral("deliverable"), said, QStringLiteral("pasted"),
            pasteResult(Status::verified), twelve,
            JsonObject { { QStringLiteral("verification"), "strong" },
                { QStringLiteral("insertedHash"), "inserted" }, { QStringLiteral("failureStage"), nullptr },
                { QStringLiteral("pasteboardLength"), 11 }, { QStringLiteral("pasteboardHash"), "pbhash" },
                { QStringLiteral("targetBundle"), "org.example.editor" },
                { QStringLiteral("focusRestored"), true }, { QStringLiteral("pasteSent"), true } } },
        { "clipboard only, nothing attempted", QStringLiteral("frozenStreaming"), said,
            QStringLiteral("clipboardOnly"),
            pasteResult(Status::clipboardOnly, Stage::focusRestore, Reason::focusRestoreFailed), twelve,
            JsonObject { { QStringLiteral("verification"), "notAttempted" },
                { QStringLiteral("insertedHash"), nullptr },
                { QStringLiteral("failureStage"), "focusRestore" },
                { QStringLiteral("pasteSent"), false } } },
        { "result without optional fields", QStringLiteral("frozenStreaming"), said,
            QStringLiteral("clipboardOnly"), bare, twelve,
            JsonObject { { QStringLiteral("failureStage"), nullptr },
                { QStringLiteral("pasteboardLength"), nullptr },
                { QStringLiteral("pasteboardHash"), nullptr }, { QStringLiteral("targetBundle"), nullptr },
                { QStringLiteral("focusRestored"), false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonObject payload = CommitTerminalRecord::payload(c.source, c.text, c.outcome, c.result);
        EXPECT_EQ(keysOf(payload), c.keys);
        EXPECT_EQ(*payload.find(u"outcome")->asString(), c.outcome);
        EXPECT_EQ(*payload.find(u"commitSource")->asString(), c.source);
        for (const auto& member : c.expected.members()) {
            SCOPED_TRACE(member.key.toStdString());
            ASSERT_NE(payload.find(member.key), nullptr);
            EXPECT_EQ(*payload.find(member.key), member.value);
        }
    }
}
