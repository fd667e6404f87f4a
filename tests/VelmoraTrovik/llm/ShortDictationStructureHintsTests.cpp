/*
 * Checks the small decisions around structuring a short dictation, then follows a model's answer
 * through its checks. The first tests set AppSettings values and ask which language, hint, toast,
 * speed hint or recorded error name follows from them. The later ones send an answer through
 * trimming, sanitizing, the word check and the punctuation projection, where a refused strict
 * answer gets a second chance. The sanitizer, gate and projector are handed in as replaceable
 * functions, so most expected texts can be worked out from the scripted versions below. Coroutines
 * are run to their end with QCoro::waitFor before a result is read.
 */
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/llm/ShortDictationTextProcessing.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

using Decision = StrictCleanIntegrityGate::Decision;
using Tools = ShortDictationTextProcessing::Tools;

// One fixed mode for the timeout and toast tests, which vary the provider, the length and the
// language.
const StructureMode kClean = StructureModeCatalog::cleanTranscript();

// Tools whose gate accepts only the exact source, and whose projector puts a
// full stop after the source.
Tools scriptedTools(bool projectionApplies)
{
    // Starting from the standard set leaves the members not replaced below with their real
    // behaviour.
    Tools tools = Tools::standard();
    // Drops a single leading "um " and reports the token without its space: "um anything at all"
    // gives "anything at all" and the list {"um"}. The match is exact, so an "Um" or an "um" after
    // other characters, white space included, stays.
    tools.sanitize = [](const QString& text, const std::optional<QString>&) {
        QString cleaned = text;
        QStringList removed;
        if (cleaned.startsWith(QStringLiteral("um "))) {
            cleaned = cleaned.mid(3);
            removed.append(QStringLiteral("um"));
        }
        return StructureOutputSanitizer::Result { cleaned, removed, QStringLiteral("test-policy") };
    };
    // Full stops are taken out of the candidate only, and the rest must equal the source. "hi
    // there." passes against "hi there", while "Hi there!" fails on both the capital and the
    // exclamation mark. A source that holds a full stop itself can never match.
    tools.validate = [](const QString& source, const QString& candidate, const QStringList&,
                         const std::optional<QString>&) {
        // Comes before the comparison so that an empty answer gets its own reason and is not
        // refused as missing content.
        if (candidate.isEmpty())
            return Decision { false, StrictCleanIntegrityGate::RejectionReason::emptyCandidate, 2, 0, 0, 0 };
        QString bare = candidate;
        bare.remove(QLatin1Char('.'));
        const bool same = bare == source;
        // A reason is present exactly when the candidate is refused, so tests may read either
        // field. The counts are constants and do not depend on the text.
        return Decision { same,
            same ? std::nullopt
                 : std::optional(StrictCleanIntegrityGate::RejectionReason::missingUniqueContent),
            2, 2, 0, 0 };
    };
    // The candidate is ignored: the result is the source with one full stop, which the gate above
    // accepts for a source without stops. The captured flag can turn the projection off while the
    // text stays the same.
    tools.project = [projectionApplies](const QString& source, const QString&) {
        // The last number is what the rescue test reads back as alignedAnchorCount.
        return StrictCleanPunctuationProjector::Result { source + QStringLiteral("."), projectionApplies, 1,
            1, 2 };
    };
    return tools;
}

// Runs the whole output check with the scripted tools, no glossary terms and no language hint. The
// projectionApplies flag shows in the result only when a strict answer is refused first, since an
// accepted one is not projected.
ShortDictationTextProcessing::CheckedOutput check(
    const QString& output, const QString& source, bool strict, bool projectionApplies = true)
{
    return QCoro::waitFor(ShortDictationTextProcessing::checkOutput(
        output, source, strict, {}, std::nullopt, false, scriptedTools(projectionApplies)));
}

} // namespace

TEST(ShortDictationStructureHints, RequestLanguageAndSanitizerHintFollowTheRecognitionLanguage)
{
    AppSettings settings;
    // Differs from the zh-CN and en rows on purpose of the comparison: "auto" and the unknown
    // "klingon" must both come back as this language, which shows the fallback to the app
    // language.
    settings.setAppLanguageRaw(QStringLiteral("zhTW"));
    struct Case {
        QString recognition;
        AppLanguage language;
        std::optional<QString> hint;
    };
    // The hint carries less than the request language. zh-CN and zh-TW give different request
    // languages but the same hint "zh", and where the recognition language settles nothing the
    // hint is absent, not a guess from the app language.
    for (const Case& c : std::vector<Case> { { QStringLiteral("auto"), AppLanguage::zhTW, std::nullopt },
             { QStringLiteral("zh-CN"), AppLanguage::zhCN, QStringLiteral("zh") },
             { QStringLiteral("zh-TW"), AppLanguage::zhTW, QStringLiteral("zh") },
             { QStringLiteral("en-US"), AppLanguage::en, QStringLiteral("en") },
             { QStringLiteral("klingon"), AppLanguage::zhTW, std::nullopt } }) {
        settings.setRecognitionLanguage(c.recognition);
        EXPECT_EQ(ShortDictationStructureStep::structureLanguage(settings), c.language)
            << c.recognition.toStdString();
        EXPECT_EQ(ShortDictationStructureStep::structureSanitizerLanguageHint(settings), c.hint)
            << c.recognition.toStdString();
    }
}

TEST(ShortDictationStructureHints, ContentLengthCountsScalarsOutsideWhiteSpaceAndNewlines)
{
    // The count is in Unicode scalars, not UTF-16 units or visible characters. The ideographic
    // space U+3000 is white space and counts nothing, while the full-width comma counts, which
    // makes the Chinese row 5. The family emoji shows as one glyph and takes 8 UTF-16 units, three
    // pairs and two joiners, but counts 5.
    const std::vector<std::pair<QString, qint64>> table {
        { QStringLiteral("a b\nc"), 3 }, { QStringLiteral(" \t\n\u3000"), 0 },
        { QStringLiteral("你好，世界"), 5 },
        { QStringLiteral("👨‍👩‍👧"), 5 }, // three people joined by two zero-width joiners
    };
    for (const auto& [text, length] : table)
        EXPECT_EQ(ShortDictationStructureStep::structureContentLength(text), length) << text.toStdString();
}

TEST(ShortDictationStructureHints, LocalProviderIsAnythingButCloudForBudgetToastAndHint)
{
    AppSettings settings;
    settings.setAppLanguageRaw(QStringLiteral("en"));
    settings.setStructureSpeedHintShown(false);
    // The value "odd" names no real provider and must still count as local, because cloud is the
    // exception and everything else takes the local path.
    for (const QString& provider :
        { QStringLiteral("localHTTP"), QStringLiteral("foundationModels"), QStringLiteral("odd") }) {
        settings.setStructureProviderStorage(provider);
        EXPECT_TRUE(ShortDictationStructureStep::usesLocalStructureTimeout(settings, kClean));
        EXPECT_EQ(ShortDictationStructureStep::structureStartToastMessage(403, settings, kClean),
            QStringLiteral("Organizing with AI, please wait…"));
        // The estimate starts between 403 and 404: the shorter input gets the plain toast, and the
        // longer one a text built from its length and an estimate of 61.
        EXPECT_EQ(ShortDictationStructureStep::structureStartToastMessage(404, settings, kClean),
            SettingsL10n::longInputStructureEstimateToast(AppLanguage::en, 404, 61));
        // A negative length falls in with the short inputs and must not reach the estimate.
        EXPECT_EQ(ShortDictationStructureStep::structureStartToastMessage(-500, settings, kClean),
            QStringLiteral("Organizing with AI, please wait…"));
        // One above the latency limit and without an error, so the latency alone earns the offer.
        // Asking does not mark the hint as shown: the next pass expects the offer again and
        // nothing resets the flag in between.
        EXPECT_TRUE(ShortDictationStructureStep::shouldOfferSpeedHint(settings, 30001, std::nullopt));
    }
    // With cloud the length stops mattering. 5000 is far above the local threshold of 404 and
    // still gives the plain toast.
    settings.setStructureProviderStorage(QStringLiteral("cloud"));
    EXPECT_FALSE(ShortDictationStructureStep::usesLocalStructureTimeout(settings, kClean));
    EXPECT_EQ(ShortDictationStructureStep::structureStartToastMessage(5000, settings, kClean),
        QStringLiteral("Organizing with AI, please wait…"));
    // Only the app language changes from here on, so the new toast text comes from it alone. The
    // two Chinese texts differ in a single character, 请 against 請.
    settings.setAppLanguageRaw(QStringLiteral("zhCN"));
    EXPECT_EQ(ShortDictationStructureStep::structureStartToastMessage(5000, settings, kClean),
        QStringLiteral("AI整理中，请稍候…"));
    settings.setAppLanguageRaw(QStringLiteral("zhTW"));
    EXPECT_EQ(ShortDictationStructureStep::structureStartToastMessage(5000, settings, kClean),
        QStringLiteral("AI整理中，請稍候…"));
}

TEST(ShortDictationStructureHints, SpeedHintIsOfferedForSlowOrTimedOutLocalRequestsOnce)
{
    AppSettings settings;
    settings.setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings.setStructureSpeedHintShown(false);
    struct Case {
        qint64 latency;
        std::optional<QString> error;
        bool offered;
    };
    // The latency limit is exclusive: 30000 gives no offer, 30001 does. With a latency of 10 the
    // error text decides. A timeout counts in any case of letters and in Chinese, and so does HTTP
    // 404, but HTTP 500 does not.
    for (const Case& c : std::vector<Case> { { 30000, std::nullopt, false }, { 30001, std::nullopt, true },
             { 10, QStringLiteral("Request TIMEOUT"), true }, { 10, QStringLiteral("请求超时"), true },
             { 10, QStringLiteral("HTTP 404"), true }, { 10, QStringLiteral("HTTP 500"), false } }) {
        EXPECT_EQ(ShortDictationStructureStep::shouldOfferSpeedHint(settings, c.latency, c.error), c.offered)
            << c.latency << " " << c.error.value_or(QString()).toStdString();
    }
    // A latency of 90000 would be enough on a local provider, so the refusal here comes from the
    // provider setting.
    settings.setStructureProviderStorage(QStringLiteral("cloud"));
    EXPECT_FALSE(
        ShortDictationStructureStep::shouldOfferSpeedHint(settings, 90000, QStringLiteral("timeout")));
    settings.setStructureProviderStorage(QStringLiteral("localHTTP"));
    // The provider is local again, which leaves the shown flag as the one thing that can hold the
    // offer back.
    settings.setStructureSpeedHintShown(true);
    EXPECT_FALSE(
        ShortDictationStructureStep::shouldOfferSpeedHint(settings, 90000, QStringLiteral("timeout")));
    settings.setStructureSpeedHintShown(false);
}

TEST(ShortDictationStructureHints, ErrorKindOfEveryStructureFailure)
{
    using K = StructureError::Kind;
    // The mapping is not one to one, so a recorded name does not always lead back to one kind. For
    // example, unauthorized is recorded as httpError, the three cloud time limits as
    // inferenceTimeout, and the plain timeout as totalDeadline.
    const std::vector<std::pair<K, QString>> table { { K::modelMissing, QStringLiteral("modelMissing") },
        { K::http, QStringLiteral("httpError") }, { K::unauthorized, QStringLiteral("httpError") },
        { K::providerUnavailable, QStringLiteral("providerUnavailable") },
        { K::underlying, QStringLiteral("engineError") },
        { K::emptyTranscript, QStringLiteral("engineNoResult") },
        { K::emptyResponse, QStringLiteral("emptyResponse") },
        { K::thinkingOnly, QStringLiteral("thinkingOnly") },
        { K::queueDeadline, QStringLiteral("queueDeadline") },
        { K::loadTimeout, QStringLiteral("loadTimeout") },
        { K::firstTokenTimeout, QStringLiteral("firstTokenTimeout") },
        { K::inferenceTimeout, QStringLiteral("inferenceTimeout") },
        { K::cloudResponseDeadline, QStringLiteral("inferenceTimeout") },
        { K::cloudFirstResponseTimeout, QStringLiteral("inferenceTimeout") },
        { K::cloudResponseIdleTimeout, QStringLiteral("inferenceTimeout") },
        { K::totalDeadline, QStringLiteral("totalDeadline") },
        { K::timeout, QStringLiteral("totalDeadline") },
        { K::inputTruncated, QStringLiteral("inputTruncated") },
        { K::outputTruncated, QStringLiteral("outputTruncated") },
        { K::malformedResponse, QStringLiteral("malformedResponse") },
        { K::endpointNotFound, QStringLiteral("endpointNotFound") },
        { K::cancelled, QStringLiteral("cancelled") }, { K::superseded, QStringLiteral("superseded") } };
    for (const auto& [kind, name] : table)
        EXPECT_EQ(ShortDictationStructureStep::structureErrorKind(StructureError::of(kind)), name)
            << name.toStdString();
    // Errors of other types end up as engineError even when they describe a cancellation or a
    // superseded request. The names "cancelled" and "superseded" are reserved for the kinds of
    // StructureError.
    EXPECT_EQ(
        ShortDictationStructureStep::structureErrorKind(Error::cancelled()), QStringLiteral("engineError"));
    EXPECT_EQ(
        ShortDictationStructureStep::structureErrorKind(TrovikError::of(TrovikError::Kind::armSuperseded)),
        QStringLiteral("engineError"));
}

TEST(ShortDictationTextProcessing, OutputCheckTrimsSanitizesAndRescuesByProjection)
{
    // Not strict: no decisions and no projection, whatever the answer says of the dictation.
    const auto loose = check(QStringLiteral("\n um anything at all \n"), QStringLiteral("all of it"), false);
    // Trimming has to come before sanitizing. The raw answer begins with a line break and a space,
    // and the scripted sanitizer finds "um " only at the very start.
    EXPECT_EQ(loose.text, QStringLiteral("anything at all"));
    EXPECT_EQ(loose.sanitizer.removedTokens, QStringList { QStringLiteral("um") });
    // Absent means not judged, which is different from a stored acceptance. The answer shares the
    // word "all" with the dictation, so the refusal of replies without a common word does not set
    // in either.
    EXPECT_FALSE(loose.initialIntegrity);
    EXPECT_FALSE(loose.integrity);
    EXPECT_FALSE(loose.punctuationProjection);
    // The hash is taken between the two steps: the outer white space is already gone, but the "um"
    // that the sanitizer removes is still part of it.
    EXPECT_EQ(loose.rawHash, Sha256::contentHash(QStringLiteral("um anything at all")))
        << "line breaks around the answer do not change its hash";

    const auto accepted = check(QStringLiteral("hi there."), QStringLiteral("hi there"), true);
    EXPECT_EQ(accepted.text, QStringLiteral("hi there."));
    ASSERT_TRUE(accepted.integrity);
    EXPECT_TRUE(accepted.integrity->accepted);
    // An accepted first verdict is also the final one. The scripted projector would have applied,
    // so the missing projection shows that it is kept for refused answers.
    EXPECT_EQ(accepted.initialIntegrity, accepted.integrity);
    EXPECT_FALSE(accepted.punctuationProjection);

    // The capital and the "!" make the first verdict a refusal. The projector then returns "hi
    // there.", which the gate accepts on the second pass. The first verdict stays in
    // initialIntegrity and the second goes into integrity.
    const auto rescued = check(QStringLiteral("Hi there!"), QStringLiteral("hi there"), true);
    EXPECT_EQ(rescued.text, QStringLiteral("hi there.")) << "the source words with the answer's punctuation";
    EXPECT_FALSE(rescued.initialIntegrity->accepted);
    EXPECT_TRUE(rescued.integrity->accepted);
    ASSERT_TRUE(rescued.punctuationProjection);
    EXPECT_EQ(rescued.punctuationProjection->alignedAnchorCount, 2);

    // The projector's text would pass the gate here as well, so its flag alone decides. The
    // model's own answer is kept together with its refusal.
    const auto notProjected = check(QStringLiteral("Hi there!"), QStringLiteral("hi there"), true, false);
    EXPECT_EQ(notProjected.text, QStringLiteral("Hi there!"));
    EXPECT_FALSE(notProjected.integrity->accepted);
    EXPECT_EQ(notProjected.integrity, notProjected.initialIntegrity);
    EXPECT_FALSE(notProjected.punctuationProjection);

    // The projector ignores the candidate and would return "hi there." even for this answer.
    // Projecting it would turn an empty reply into the dictation itself.
    const auto blank = check(QStringLiteral(" \n "), QStringLiteral("hi there"), true);
    EXPECT_TRUE(blank.text.isEmpty());
    EXPECT_EQ(blank.integrity->reason, StrictCleanIntegrityGate::RejectionReason::emptyCandidate);
    EXPECT_EQ(blank.integrity, blank.initialIntegrity);
    EXPECT_FALSE(blank.punctuationProjection) << "an empty answer is not projected";
}

// Formal mode drops the model's thinking and refuses a reply that shares no
// word with the dictation, as strict cleaning does.
TEST(ShortDictationTextProcessing, FormalRepliesLoseTheirThinkingAndMustShareAWord)
{
    struct Row {
        const char* what;
        QString answer;
        QString text;
        // True when a decision is stored at all. Outside strict mode the result carries one only
        // to refuse.
        bool refused;
    };
    const QString dictated = QStringLiteral("please send the report to the team tomorrow");
    // An unclosed block takes everything after it along and leaves an empty text, which is not
    // refused. A lone closing tag takes everything before it. In the last row the dictated words
    // "send" and "report" stand only inside the thinking, so they must not count as shared, and
    // the remaining "OK, will do." has no word in common with the dictation.
    const std::vector<Row> rows {
        { "a formal rewrite", QStringLiteral("Please send the report to the team tomorrow."),
            QStringLiteral("Please send the report to the team tomorrow."), false },
        { "thinking first", QStringLiteral("<think>The user wants it formal.</think>\nPlease send the report."),
            QStringLiteral("Please send the report."), false },
        { "an unclosed thinking block", QStringLiteral("<think>Let me see what they want"), QString(), false },
        { "a lone closing tag", QStringLiteral("planning the answer</think>Kindly send the report."),
            QStringLiteral("Kindly send the report."), false },
        { "an answer instead", QStringLiteral("Sure! Here is an email draft."),
            QStringLiteral("Sure! Here is an email draft."), true },
        { "thinking and an answer", QStringLiteral("<think>send report</think>OK, will do."),
            QStringLiteral("OK, will do."), true },
    };
    for (const Row& row : rows) {
        // The scripted sanitizer knows nothing of thinking tags, so they must be removed elsewhere
        // in the check. The scripted gate would refuse the formal rewrites, so their missing
        // decision shows that its verdict is not applied outside strict mode.
        const auto checked = check(row.answer, dictated, false);
        EXPECT_EQ(checked.text, row.text) << row.what;
        EXPECT_EQ(checked.integrity.has_value(), row.refused) << row.what;
        if (checked.integrity) {
            EXPECT_FALSE(checked.integrity->accepted) << row.what;
        }
    }
}

TEST(ShortDictationTextProcessing, SecondVerdictRejectedKeepsTheFirst)
{
    Tools tools = scriptedTools(true);
    // Claims to apply but returns words that are not the source, so the gate refuses the second
    // time too.
    tools.project = [](const QString&, const QString&) {
        return StrictCleanPunctuationProjector::Result { QStringLiteral("still wrong"), true, 0, 0, 0 };
    };
    const auto checked = QCoro::waitFor(ShortDictationTextProcessing::checkOutput(
        QStringLiteral("Hello!"), QStringLiteral("hi"), true, {}, std::nullopt, false, tools));
    // Nothing of the failed rescue may reach the result, neither the projected text nor a record
    // of the projection.
    EXPECT_EQ(checked.text, QStringLiteral("Hello!"));
    EXPECT_FALSE(checked.integrity->accepted);
    EXPECT_EQ(checked.integrity, checked.initialIntegrity);
    EXPECT_FALSE(checked.punctuationProjection);
}

TEST(ShortDictationTextProcessing, PromptHashCoversSystemSeparatorAndUser)
{
    Tools tools = Tools::standard();
    // Fixed parts make the prompt predictable: "SYS" as the system text and the transcript
    // unchanged as the user text.
    tools.assemble = [](const StructureRequest& request, StructureProviderKind provider) {
        return PromptAssembler::Assembled { QStringLiteral("SYS"), request.transcript, false, provider,
            QStringLiteral("fp") };
    };
    StructureRequest request;
    request.transcript = QStringLiteral("hello");
    request.language = AppLanguage::en;
    const auto prepared = QCoro::waitFor(
        ShortDictationTextProcessing::preparePrompt(request, StructureProviderKind::cloud, tools));
    EXPECT_EQ(prepared.prompt.user, QStringLiteral("hello"));
    // The separator line is part of the hashed text, so changing it changes the recorded hash even
    // when both prompt parts stay the same.
    EXPECT_EQ(prepared.hash, Sha256::contentHash(QStringLiteral("SYS\n---\nhello")));
}
