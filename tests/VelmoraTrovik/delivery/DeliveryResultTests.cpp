/*
 * Pins down the fixed vocabulary of a delivery result: status words, toast texts, the log line,
 * content hash and length, target equality and the order of the paste key events. The checks use
 * static members and plain values, without a desktop or a writer object. Several compare whole
 * strings, so a changed word or field order fails here.
 */
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace velmora;
using W = AccessibilityWriter;

TEST(DeliveryResult, OutcomeWordAndSentPastePerStatus)
{
    struct Row {
        W::PasteStatus status;
        const char* raw;
        const char* outcome;
        bool sent;
    };
    // Just verified and sentUnverified count as a sent paste. The outcome word differs from the
    // status name in three rows, empty, pasted and pasteFailed, so the two can't be swapped for
    // each other.
    const Row rows[] = {
        {W::PasteStatus::skippedEmpty, "skippedEmpty", "empty", false},
        {W::PasteStatus::verified, "verified", "pasted", true},
        {W::PasteStatus::sentUnverified, "sentUnverified", "sentUnverified", true},
        {W::PasteStatus::clipboardWritten, "clipboardWritten", "clipboardWritten", false},
        {W::PasteStatus::clipboardOnly, "clipboardOnly", "clipboardOnly", false},
        {W::PasteStatus::failed, "failed", "pasteFailed", false},
    };
    for (const Row& row : rows) {
        // A new result for each row with nothing but the status set, so both answers must follow
        // from the status.
        W::PasteResult result;
        result.status = row.status;
        EXPECT_EQ(toString(row.status), row.raw);
        // Checks the way back too: the raw word must parse to the status it came from.
        EXPECT_EQ(pasteStatusFromString(row.raw), row.status);
        EXPECT_EQ(result.outcomeName(), row.outcome) << row.raw;
        EXPECT_EQ(result.didSendPaste(), row.sent) << row.raw;
    }
}

TEST(DeliveryResult, ToastTextsShareOneTextPerGroupAndUseLinuxPasteKey)
{
    using R = W::ClipboardOnlyReason;
    // Reasons in one inner list must share a text, and different lists must have different texts.
    // Moving a reason to another text means moving it here.
    const QList<QList<R>> groups{{R::deliveryCancelled}, {R::pasteboardWriteFailed}, {R::pasteboardChanged},
        {R::accessibilityMissing}, {R::targetMissing, R::targetNotFrontmost, R::focusedElementMissing, R::focusRestoreFailed},
        {R::pasteEventsFailed, R::pasteNotVerified}};
    for (AppLanguage language : kAllAppLanguages) {
        QStringList distinct;
        for (const auto& group : groups) {
            const QString text = W::shortToastMessage(group.front(), language);
            for (R reason : group)
                EXPECT_EQ(W::shortToastMessage(reason, language), text);
            // U+2318 is the Command key sign, which no text may show in any of the languages.
            EXPECT_FALSE(text.contains(QChar(0x2318))) << text.toStdString();
            EXPECT_FALSE(distinct.contains(text));
            distinct << text;
        }
    }
    EXPECT_EQ(W::shortToastMessage(R::pasteboardChanged, AppLanguage::zhTW), u"剪貼簿已變更 · 請核對錄音結果");
    EXPECT_EQ(W::shortToastMessage(R::pasteNotVerified, AppLanguage::en), u"Copied to clipboard — Ctrl+V to paste");
    EXPECT_EQ(W::shortToastMessage(R::focusRestoreFailed, AppLanguage::zhCN), u"已复制 · 请回到输入框 Ctrl+V");
}

TEST(DeliveryResult, LogLineShowsPlaceholdersForAbsentFields)
{
    test::LogCapture log;
    // Absent values still take their place in the line: none for the stage, nil for hash and app,
    // and -1 for the length, which keeps an unknown length apart from a real 0.
    W::logResult(W::PasteStatus::failed, std::nullopt, 5, QStringLiteral("0123456789abcdef"), std::nullopt,
        std::nullopt, std::nullopt, false, W::PasteVerification::notAttempted);
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_EQ(log.messages().front(),
        "AccessibilityWriter: result status=failed stage=none candidateLength=5 candidateHash=0123456789abcdef "
        "clipboardLength=-1 clipboardHash=nil app=nil focusRestored=0 verification=notAttempted");
}

TEST(DeliveryResult, LogLineCarriesStageTargetAndPasteboardFields)
{
    test::LogCapture log;
    W::TargetContext target;
    target.bundleIdentifier = QStringLiteral("org.example.editor");
    target.processIdentifier = 42;
    W::logResult(W::PasteStatus::sentUnverified, W::PasteFailureStage::verification, 3, QStringLiteral("aa"), 7,
        QStringLiteral("bb"), target, true, W::PasteVerification::unavailable);
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_EQ(log.messages().front(),
        "AccessibilityWriter: result status=sentUnverified stage=verification candidateLength=3 candidateHash=aa "
        "clipboardLength=7 clipboardHash=bb app=org.example.editor focusRestored=1 verification=unavailable");
}

TEST(DeliveryResult, ContentHashIsSixteenHexDigitsAndCountsUserPerceivedCharacters)
{
    // These are the first 16 hex digits, or 8 bytes, of the well-known SHA-256 digest of "abc".
    EXPECT_EQ(W::contentHash(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01cfea"));
    // Seven UTF-16 units make three characters: e with its combining accent (2 units), the thumb
    // with its skin tone (4) and a (1).
    EXPECT_EQ(W::characterCount(QStringLiteral("e\u0301👍🏽a")), 3);
}

TEST(DeliveryResult, TargetEqualityIgnoresElementReferences)
{
    W::TargetContext a;
    a.bundleIdentifier = QStringLiteral("org.example.editor");
    a.processIdentifier = 7;
    a.windowBounds = QRectF(0, 0, 100, 50);
    W::TargetContext b = a;
    b.focusedElement = std::shared_ptr<AccessibilityElement>();
    b.applicationElement = nullptr;
    EXPECT_EQ(a, b);
    // The bounds do take part in the comparison, so losing them makes the targets unequal.
    b.windowBounds.reset();
    EXPECT_NE(a, b);
}

TEST(DeliveryResult, PasteKeystrokeIsCommandVInOrder)
{
    // Key 55 goes down first and comes up last, so both events of key 9 fall while it is held. The
    // final release carries no flags.
    const QList<PasteShortcutStep> expected{{55, true, 0x100000}, {9, true, 0x100000}, {9, false, 0x100000}, {55, false, 0}};
    EXPECT_EQ(W::pasteShortcutSteps, expected);
}
