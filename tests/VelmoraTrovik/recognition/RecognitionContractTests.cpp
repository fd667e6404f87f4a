/*
 * Pins what callers of short dictation rely on: how an identifier leads to a recognizer, when
 * outcomes and prepared results compare equal, which message a failed run shows, and how delivery
 * decisions convert to and from strings. A named factory builds a recognizer carrying the same
 * name, so the registry test can tell from the result which factory was picked. Coroutines are run
 * to completion through QCoro::waitFor, which lets plain test bodies check their results. The
 * tests share no state and can run in any order.
 */
#include "VelmoraTrovik/recognition/DeliveryDecision.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"
#include "VelmoraTrovik/recognition/UnavailableShortDictationRecognizer.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

class NamedRecognizer final : public ShortDictationRecognizer {
public:
    explicit NamedRecognizer(QString id) : m_id(std::move(id)) { }
    QString identifier() const override { return m_id; }
    QString modelIdentity() const override { return m_id + QStringLiteral("-model"); }
    RecognitionRuntimeProfile runtimeProfile() const override { return {}; }
    std::optional<double> recognitionTimeLimit() const override { return std::nullopt; }
    bool isAvailableForRecognition() const override { return true; }
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest) const override
    {
        co_return RecognitionOutcome::makeText(m_id);
    }
    PreparedSessionPtr makePreparedRecognitionSession() const override { return nullptr; }

private:
    QString m_id;
};

class NamedFactory final : public ShortDictationRecognizerFactory {
public:
    explicit NamedFactory(QString id) : m_id(std::move(id)) { }
    QString identifier() const override { return m_id; }
    // The settings play no part here, so the outcome of a lookup depends on the identifier alone.
    RecognizerPtr makeRecognizer(const AppSettings&) const override
    {
        return std::make_shared<NamedRecognizer>(m_id);
    }

private:
    QString m_id;
};

} // namespace

TEST(ShortDictationRecognizerRegistry, ResolvesTheTrimmedIdentifierExactlyAndCaseSensitively)
{
    // With three factories, a lookup that fell back to the first or last entry would return a
    // wrong name where the table expects nothing.
    ShortDictationRecognizerRegistry registry({ std::make_shared<NamedFactory>(QStringLiteral("qwen3Asr")),
        std::make_shared<NamedFactory>(QStringLiteral("whisper")),
        std::make_shared<NamedFactory>(QStringLiteral("apple")) });
    AppSettings settings;
    struct Case {
        QString identifier;
        std::optional<QString> resolved;
    };
    // Trimming comes before the comparison: " whisper\n" becomes "whisper" and matches, while
    // "Whisper" differs in case and "qwen" is just a prefix of "qwen3Asr", so both resolve to
    // nothing. A string of spaces trims to empty and ends the same way as the null QString.
    const Case cases[] = {
        { QStringLiteral(" whisper\n"), QStringLiteral("whisper") },
        { QStringLiteral("Whisper"), std::nullopt },
        { QString(), std::nullopt },
        { QStringLiteral("   "), std::nullopt },
        { QStringLiteral("qwen3Asr"), QStringLiteral("qwen3Asr") },
        { QStringLiteral("qwen"), std::nullopt },
    };
    for (const Case& c : cases) {
        auto recognizer = registry.resolve(c.identifier, settings);
        // A miss is a null pointer, so it is turned into nullopt before identifier() is called.
        // Hits and misses can then share one expected column.
        EXPECT_EQ(recognizer ? std::optional(recognizer->identifier()) : std::nullopt, c.resolved)
            << c.identifier.toStdString();
    }
}

TEST(UnavailableShortDictationRecognizer, TrimsItsIdentifierAndAlwaysFails)
{
    // An identifier that is blank after trimming is replaced by a fixed name, so identifier() does
    // not come back empty.
    EXPECT_EQ(UnavailableShortDictationRecognizer(QStringLiteral(" \t\n")).identifier(),
        QStringLiteral("unconfigured"));
    const UnavailableShortDictationRecognizer recognizer(QStringLiteral("  whispr \n"));
    EXPECT_EQ(recognizer.identifier(), QStringLiteral("whispr"));
    EXPECT_EQ(recognizer.modelIdentity(), QStringLiteral("unavailable"));
    EXPECT_FALSE(recognizer.isAvailableForRecognition());
    EXPECT_FALSE(recognizer.makePreparedRecognitionSession());
    // The profile carries the trimmed identifier, not the text given to the constructor, and
    // leaves both optional fields unset.
    EXPECT_EQ(recognizer.runtimeProfile(),
        (RecognitionRuntimeProfile { QStringLiteral("whispr"), RecognitionRuntimeResourceType::unavailable,
            std::nullopt, std::nullopt, false }));
    // Recognition still completes, with an ordinary failed outcome and not an exception, so
    // callers can handle it like a failed run of a working recognizer.
    EXPECT_EQ(QCoro::waitFor(recognizer.recognize({})), RecognitionOutcome::failed());
}

// The head names the failure or timeout, the middle depends on hasFallback, and the tail says that
// recording can go on. Timeout, English and no fallback give "Full transcription timed out.", then
// "No full text is available.", then "You can record again."
TEST(RecognitionOutcome, RecoveryMessageJoinsHeadMiddleAndTailOnlyForFailureAndTimeout)
{
    struct Case {
        RecognitionOutcome outcome;
        AppLanguage language;
        bool hasFallback;
        std::optional<QString> expected;
    };
    // English parts are joined by a space and Chinese parts without one, so the separator belongs
    // to the language. The last three rows expect nullopt, not an empty string: a text outcome
    // gives no message even when its text is empty.
    const Case cases[] = {
        { RecognitionOutcome::failed(), AppLanguage::zhTW, true,
            QStringLiteral("全文識別失敗，即時稿可能不完整。可繼續錄音。") },
        { RecognitionOutcome::timeout(), AppLanguage::en, false,
            QStringLiteral(
                "Full transcription timed out. No full text is available. You can record again.") },
        { RecognitionOutcome::failed(), AppLanguage::zhCN, false,
            QStringLiteral("全文识别失败，未获得全文。可继续录音。") },
        { RecognitionOutcome::timeout(), AppLanguage::zhCN, true,
            QStringLiteral("全文识别超时，实时稿可能不完整。可继续录音。") },
        { RecognitionOutcome::failed(), AppLanguage::en, true,
            QStringLiteral("Full transcription failed. Live text may be incomplete. You can record again.") },
        { RecognitionOutcome::makeText(QStringLiteral("hi")), AppLanguage::en, true, std::nullopt },
        { RecognitionOutcome::makeText(QString()), AppLanguage::zhCN, false, std::nullopt },
        { RecognitionOutcome::empty(), AppLanguage::zhTW, false, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.outcome.recoveryMessage(c.language, c.hasFallback), c.expected);
}

TEST(RecognitionOutcome, EqualityIsByCaseAndText)
{
    using R = ShortDictationPreparedRecognitionResult;
    EXPECT_EQ(
        RecognitionOutcome::makeText(QStringLiteral("a")), RecognitionOutcome::makeText(QStringLiteral("a")));
    // Equality does not trim: one trailing space makes two texts different.
    EXPECT_NE(RecognitionOutcome::makeText(QStringLiteral("a")),
        RecognitionOutcome::makeText(QStringLiteral("a ")));
    // A finished recognition that heard nothing is a final answer, while fallbackRequired asks for
    // another route, so the two must not compare equal.
    EXPECT_NE(R::terminal(RecognitionOutcome::empty()), R::fallbackRequired());
    EXPECT_NE(R::terminal(RecognitionOutcome::failed()), R::terminal(RecognitionOutcome::timeout()));
    EXPECT_EQ(R::terminal(RecognitionOutcome::timeout()), R::terminal(RecognitionOutcome::timeout()));
}

TEST(
    ShortDictationPreparedRecognitionSession, FinishRecognitionByDefaultShutsDownAndWaitsWhateverKeepWarmSays)
{
    // Overrides the rest of the interface with trivial bodies but leaves finishRecognition alone,
    // so the calls below reach the inherited default. The counter shows whether that default goes
    // through shutdownAndWaitForExit.
    class Plain final : public ShortDictationPreparedRecognitionSession {
    public:
        int waits = 0;
        bool isReadyForRecognition() const override { return false; }
        std::optional<quint64> estimatedPeakResidentBytes() const override { return std::nullopt; }
        void warmUp() override { }
        QCoro::Task<ShortDictationPreparedRecognitionResult> recognize(
            ShortDictationRecognitionRequest, PartialCallback) override
        {
            co_return ShortDictationPreparedRecognitionResult::fallbackRequired();
        }
        void shutdown() override { }
        void deferStructureWarmupUntilExit(std::shared_ptr<StructureWarmup::RecognitionHold>) override { }
        QCoro::Task<> shutdownAndWaitForExit() override
        {
            ++waits;
            co_return;
        }
    };
    // One call with true and one with false must both wait, giving 2. A default that honoured the
    // argument and kept the session warm would leave the count at 1.
    Plain session;
    QCoro::waitFor(session.finishRecognition(true));
    QCoro::waitFor(session.finishRecognition(false));
    EXPECT_EQ(session.waits, 2);
}

TEST(DeliveryDecision, RawValuesAreExactAndCaseSensitive)
{
    EXPECT_EQ(deliveryDecisionReasonFromString(QStringLiteral("silentCapture")),
        DeliveryDecisionReason::silentCapture);
    EXPECT_EQ(deliveryDecisionReasonFromString(QStringLiteral("SilentCapture")), std::nullopt);
    EXPECT_EQ(deliveryDecisionReasonFromString(QStringLiteral("unknown")), std::nullopt);
    EXPECT_EQ(
        deliverySourceFromString(QStringLiteral("appleLatestPartial")), DeliverySource::appleLatestPartial);
    EXPECT_EQ(deliverySourceFromString(QStringLiteral("AppleFinal")), std::nullopt);
    // The round trip through toString catches a name that is spelled differently in the two
    // directions, which the literal checks above would miss for the other values.
    for (auto s : { DeliverySource::selectedModel, DeliverySource::appleFinal,
             DeliverySource::appleLatestPartial, DeliverySource::none })
        EXPECT_EQ(deliverySourceFromString(toString(s)), s);
    for (auto r :
        { DeliveryDecisionReason::selectedModelCompleted, DeliveryDecisionReason::selectedModelEmpty,
            DeliveryDecisionReason::selectedModelFailed, DeliveryDecisionReason::selectedModelTimedOut,
            DeliveryDecisionReason::rawWaitExpired, DeliveryDecisionReason::silentCapture })
        EXPECT_EQ(deliveryDecisionReasonFromString(toString(r)), r);
}

TEST(DeliveryDecision, EqualityCoversEveryFieldIncludingTheCorrection)
{
    const DeliveryDecision base { DeliverySource::selectedModel,
        DeliveryDecisionReason::selectedModelCompleted, QStringLiteral("text"), QStringLiteral("text"),
        std::nullopt };
    // The changed text has the same length and letters as the original, so a comparison by size
    // would not pass.
    DeliveryDecision otherOriginal = base;
    otherOriginal.originalText = QStringLiteral("txet");
    EXPECT_NE(base, otherOriginal);
    EXPECT_EQ(base, base);

    // An engaged optional holding a default Result must differ from an empty one, even though the
    // Result itself carries no findings.
    DeliveryDecision corrected = base;
    corrected.contextualCorrection = ContextualASRCorrection::Result {};
    EXPECT_NE(base, corrected) << "absent and present corrections differ";
    // Copied from corrected, not base, so the optional is already engaged and can be dereferenced
    // on the next line.
    DeliveryDecision correctedOther = corrected;
    correctedOther.contextualCorrection->status = QStringLiteral("evaluated");
    EXPECT_NE(corrected, correctedOther);
}
