/*
 * Pins how a recognised text is accepted, found empty or rejected under the policy of a session
 * language. The policy supplies allowed families and scripts; the validator then looks at blank
 * text, the whole-text identifier, the spans and finally the writing systems, and the first
 * failure gives the result. Rejection reasons carry a kind and, for some kinds, a family, from
 * which a diagnostic code is built. The small builders at the top keep the table rows short, and
 * the last test runs the script check without a policy.
 */
#include "VelmoraTrovik/values/LongSessionLanguage.h"
#include "VelmoraTrovik/settings/RecognitionLanguageValidator.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Family = RecognitionLanguageFamily;
using Reason = RecognitionCandidateRejectionReason;
using Validation = RecognitionCandidateValidation;

// Goes through the same factory as the policy tests, so the validator cases run on the real family
// and script sets, not on hand-written ones.
RecognitionLanguagePolicy policy(LongSessionLanguage language)
{
    return RecognitionLanguagePolicy::forSession(language);
}

// An omitted identifier means untagged text, so a row with neither identifier nor spans reaches
// the script check directly. The last field is true for every candidate built here, so no row
// shows what changing it would do.
RecognitionCandidate candidate(const char* text, std::optional<QString> identifier = std::nullopt,
    QList<RecognitionLanguageSpan> spans = {})
{
    return { QString::fromUtf8(text), std::move(identifier), std::move(spans), true };
}

// The default range is a filler for rows that care about the identifier alone; one row passes {
// 40, 7 } on a two-character text to show that ranges have no influence.
RecognitionLanguageSpan span(const char* identifier, TextRange range = { 0, 1 })
{
    return { range, QString::fromUtf8(identifier) };
}

// Gives failure messages the accepted text or the rejection code, since the kind alone would not
// show which check decided. A rejection without a reason prints "?" instead of dereferencing an
// empty optional.
std::string describe(const Validation& validation)
{
    switch (validation.kind) {
    case Validation::Kind::accepted:
        return "accepted \"" + validation.text.toStdString() + "\"";
    case Validation::Kind::empty:
        return "empty";
    case Validation::Kind::rejected:
        return "rejected " + (validation.reason ? validation.reason->diagnosticCode().toStdString() : "?");
    }
    return "?";
}

} // namespace

TEST(RecognitionLanguagePolicy, SessionLanguagePicksFamiliesAndScripts)
{
    using Script = RecognitionScript;
    // Chinese sessions allow the Latin script but not the English family: Chinese text with Latin
    // words in it passes, while a tag naming English is refused.
    const auto zhPolicy = policy(LongSessionLanguage::zh);
    EXPECT_EQ(zhPolicy.allowedLanguageFamilies, std::set { Family::chinese });
    EXPECT_EQ(zhPolicy.allowedScripts, (std::set { Script::han, Script::latin }));
    const auto enPolicy = policy(LongSessionLanguage::en);
    // English is the narrower case, since Han characters are refused by script even when the tag
    // says English.
    EXPECT_EQ(enPolicy.allowedLanguageFamilies, std::set { Family::english });
    EXPECT_EQ(enPolicy.allowedScripts, std::set { Script::latin });
    const auto mixedPolicy = policy(LongSessionLanguage::mixed);
    EXPECT_EQ(mixedPolicy.allowedLanguageFamilies, (std::set { Family::chinese, Family::english }));
    EXPECT_EQ(mixedPolicy.allowedScripts, (std::set { Script::han, Script::latin }));
    // The task does not depend on the session language.
    for (const auto language : kAllLongSessionLanguages)
        EXPECT_EQ(policy(language).task, RecognitionTask::verbatimTranscription);
}

TEST(RecognitionLanguagePolicy, RawValuesOfTaskAndScript)
{
    // The spelling is matched exactly, as "Han" with a capital shows below.
    EXPECT_EQ(toString(RecognitionTask::verbatimTranscription), "verbatimTranscription");
    EXPECT_EQ(recognitionTaskFromString(u"verbatimTranscription"), RecognitionTask::verbatimTranscription);
    EXPECT_EQ(recognitionTaskFromString(u"translation"), std::nullopt);
    EXPECT_EQ(recognitionScriptFromString(u"han"), RecognitionScript::han);
    EXPECT_EQ(recognitionScriptFromString(u"latin"), RecognitionScript::latin);
    EXPECT_EQ(recognitionScriptFromString(u"Han"), std::nullopt);
}

TEST(RecognitionCandidateRejectionReason, DiagnosticCodesNameTheKindAndFamily)
{
    // The family is appended for the two kinds that carry one; the unknown-language and script
    // codes have no suffix.
    const struct {
        Reason reason;
        const char* code;
    } cases[] = {
        { Reason::detectedLanguageNotAllowed(Family::chinese), "language_not_allowed_chinese" },
        { Reason::detectedLanguageNotAllowed(Family::english), "language_not_allowed_english" },
        { Reason::languageSpanNotAllowed(Family::chinese), "language_span_not_allowed_chinese" },
        { Reason::languageSpanNotAllowed(Family::english), "language_span_not_allowed_english" },
        { Reason::unknownDetectedLanguage(), "language_unknown" },
        { Reason::disallowedWritingSystem(), "script_not_allowed" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reason.diagnosticCode(), c.code);
    // Equality has to look at both parts of a reason: this pair differs in family alone, the next
    // in kind alone. Without that, the validator table could not tell a wrong reason from the
    // right one.
    EXPECT_NE(Reason::detectedLanguageNotAllowed(Family::chinese),
        Reason::detectedLanguageNotAllowed(Family::english));
    EXPECT_NE(
        Reason::detectedLanguageNotAllowed(Family::chinese), Reason::languageSpanNotAllowed(Family::chinese));
}

TEST(RecognitionLanguageValidator, FirstFailingCheckDecides)
{
    const auto zhP = policy(LongSessionLanguage::zh);
    const auto enP = policy(LongSessionLanguage::en);
    const auto mixedP = policy(LongSessionLanguage::mixed);
    // Copied from the mixed policy so that both scripts stay allowed; a refusal under it then
    // comes from the emptied family set.
    RecognitionLanguagePolicy noFamilies = mixedP;
    noFamilies.allowedLanguageFamilies.clear();

    // Takes the text as it should come back, which is the trimmed form: "  你好 world\n" goes in and
    // "你好 world" is expected.
    const auto accepted = [](const char* text) { return Validation::accepted(QString::fromUtf8(text)); };
    const auto rejected = [](Reason reason) { return Validation::rejected(reason); };

    // Rows are grouped by the check they exercise, and several break two rules at once to fix the
    // order. "identifier checked before spans" has a disallowed "en" identifier and an unknown
    // "ja" span; the result is language_not_allowed_english, so the span was not reached.
    const struct {
        const char* name;
        // This member and the policy member below share their names with the helper functions. The
        // initialisers lie outside the struct's scope, so candidate(...) there still calls the
        // helper.
        RecognitionCandidate candidate;
        RecognitionLanguagePolicy policy;
        // Carries the reason as well as the kind, so a row fails when the right verdict comes from
        // the wrong check.
        Validation expected;
    } cases[] = {
        // Blank text wins over everything else.
        { "blank text with unknown tags", candidate(" \n\t\u3000", "klingon", { span("ja") }), zhP,
            Validation::empty() },
        { "empty text", candidate(""), enP, Validation::empty() },

        // The whole-text identifier.
        { "region subtag", candidate("你好", "zh-CN"), zhP, accepted("你好") },
        { "qualified name", candidate("你好", "Chinese (Mandarin)"), zhP, accepted("你好") },
        { "unknown qualifier", candidate("hello", "English (US)"), enP,
            rejected(Reason::unknownDetectedLanguage()) },
        { "unknown language", candidate("hello", "ja"), mixedP, rejected(Reason::unknownDetectedLanguage()) },
        { "one unknown tag in a list", candidate("你好", "zh, ja"), zhP,
            rejected(Reason::unknownDetectedLanguage()) },
        { "every listed family is checked", candidate("你好", "zh, en"), zhP,
            rejected(Reason::detectedLanguageNotAllowed(Family::english)) },
        { "wrong language", candidate("hello", "English"), zhP,
            rejected(Reason::detectedLanguageNotAllowed(Family::english)) },
        { "accent", candidate("你好", "Cantonese accent"), zhP, accepted("你好") },
        { "both allowed when mixed", candidate("你好 hello", "zh/en"), mixedP, accepted("你好 hello") },
        { "blank identifier is skipped", candidate("hello", " \n"), enP, accepted("hello") },

        // Spans: only the first family of each is checked, and after the
        // whole-text identifier.
        { "span's first family not allowed", candidate("你好", std::nullopt, { span("en, zh") }), zhP,
            rejected(Reason::languageSpanNotAllowed(Family::english)) },
        { "span's later families are ignored", candidate("你好", std::nullopt, { span("zh, en") }), zhP,
            accepted("你好") },
        { "unknown span", candidate("你好", "zh", { span("zh"), span("ja") }), zhP,
            rejected(Reason::unknownDetectedLanguage()) },
        { "span with a later unknown tag", candidate("你好", std::nullopt, { span("zh, ja") }), zhP,
            rejected(Reason::unknownDetectedLanguage()) },
        { "blank span identifier is unknown", candidate("你好", std::nullopt, { span(" ") }), zhP,
            rejected(Reason::unknownDetectedLanguage()) },
        { "identifier checked before spans", candidate("hello", "en", { span("ja") }), zhP,
            rejected(Reason::detectedLanguageNotAllowed(Family::english)) },
        { "span ranges are not consulted", candidate("你好", "zh", { span("zh", { 40, 7 }) }), zhP,
            accepted("你好") },
        { "blank identifier still checks spans", candidate("hello", "", { span("zh") }), enP,
            rejected(Reason::languageSpanNotAllowed(Family::chinese)) },

        // A policy without families refuses any tag, but not untagged text.
        { "no families: identifier", candidate("hello", "en, zh"), noFamilies,
            rejected(Reason::detectedLanguageNotAllowed(Family::english)) },
        { "no families: span", candidate("你好", std::nullopt, { span("zh") }), noFamilies,
            rejected(Reason::languageSpanNotAllowed(Family::chinese)) },
        { "no families: untagged", candidate("你好"), noFamilies, accepted("你好") },

        // Writing systems.
        { "Han under English", candidate("你好 world", "en"), enP,
            rejected(Reason::disallowedWritingSystem()) },
        { "Han and Latin under Chinese", candidate("  你好 world\n", "zh"), zhP, accepted("你好 world") },
        { "kana under Chinese", candidate("我们すし", "zh"), zhP,
            rejected(Reason::disallowedWritingSystem()) },
        { "kana under mixed", candidate("すし"), mixedP, rejected(Reason::disallowedWritingSystem()) },
        { "Hangul under mixed", candidate("한국어 text"), mixedP,
            rejected(Reason::disallowedWritingSystem()) },
        { "Cyrillic under English", candidate("hello мир"), enP,
            rejected(Reason::disallowedWritingSystem()) },
        { "Greek under mixed", candidate("α"), mixedP, rejected(Reason::disallowedWritingSystem()) },
        { "digits and punctuation only", candidate("12,345.67 ！？…"), enP, accepted("12,345.67 ！？…") },
        { "combining marks are not judged", candidate("cafe\u0301 naïve"), enP,
            accepted("cafe\u0301 naïve") },
        { "full-width Latin is Latin", candidate("ＡＢＣ"), enP, accepted("ＡＢＣ") },
        { "Han outside the basic plane", candidate("𠮷野家"), zhP, accepted("𠮷野家") },
        { "Han outside the basic plane under English", candidate("abc𠮷"), enP,
            rejected(Reason::disallowedWritingSystem()) },
    };
    for (const auto& c : cases) {
        // The validator is called without an object and gets the policy with each call, so rows do
        // not depend on one another.
        const Validation actual = RecognitionLanguageValidator::validate(c.candidate, c.policy);
        EXPECT_EQ(actual, c.expected)
            << c.name << ": got " << describe(actual) << ", expected " << describe(c.expected);
    }
}

TEST(RecognitionLanguageValidator, WritingSystemsFollowTheAllowedScripts)
{
    using Script = RecognitionScript;
    // With nothing allowed, the empty string and text of digits, spaces and punctuation still
    // pass, because those characters belong to no script that is judged. One Latin letter is
    // enough to fail.
    const std::set<Script> none;
    const std::set<Script> han { Script::han };
    const std::set<Script> latin { Script::latin };

    EXPECT_TRUE(RecognitionLanguageValidator::containsOnlyAllowedWritingSystems(u"", none));
    EXPECT_TRUE(RecognitionLanguageValidator::containsOnlyAllowedWritingSystems(u"2024 — 5%", none));
    EXPECT_FALSE(RecognitionLanguageValidator::containsOnlyAllowedWritingSystems(u"a", none));
    // The ideographic full stop passes along with the Han characters.
    EXPECT_TRUE(RecognitionLanguageValidator::containsOnlyAllowedWritingSystems(u"中文。", han));
    // Allowing Han does not bring Latin with it; the policy has to list both, as the Chinese one
    // does.
    EXPECT_FALSE(RecognitionLanguageValidator::containsOnlyAllowedWritingSystems(u"中文 ok", han));
    // Latin reaches beyond ASCII, so "ß" is accepted.
    EXPECT_TRUE(RecognitionLanguageValidator::containsOnlyAllowedWritingSystems(u"ok Straße", latin));
    EXPECT_FALSE(RecognitionLanguageValidator::containsOnlyAllowedWritingSystems(u"ok 中", latin));
}
