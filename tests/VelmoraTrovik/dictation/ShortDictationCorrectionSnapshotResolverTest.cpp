/*
 * Pins down how the resolver turns folder keywords and learned correction pairs into one frozen
 * snapshot of terms, rules and digests. Table-driven tests feed folders, profiles, entries and an
 * active folder through the local resolve() helper and compare the outcome, including the
 * projection that has to carry the same terms and rules. Later tests cover what the digest depends
 * on, how extra words join the glossary, and which words the disfluency cleaner has to leave
 * alone.
 */
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"

#include "VelmoraBase/hash/Sha256.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

using Resolver = ShortDictationCorrectionSnapshotResolver;
using Rule = UserLearnedCorrectionReviser::Rule;
using Entry = LearnedCorrectionStore::Entry;
using Profiles = std::map<QString, LongSessionFolderProfile>;

// Folder name to its keywords; a leading "-" marks a disabled keyword.
Profiles profiles(std::initializer_list<std::pair<QString, QStringList>> folders)
{
    Profiles result;
    for (const auto& [folder, keywords] : folders) {
        LongSessionFolderProfile profile;
        for (const QString& keyword : keywords) {
            // The size check keeps a lone "-" as an ordinary enabled keyword; "-Off" becomes the
            // disabled keyword "Off".
            const bool disabled = keyword.startsWith(u'-') && keyword.size() > 1;
            profile.keywords.append({ QUuid::createUuid(), disabled ? keyword.mid(1) : keyword, !disabled });
        }
        // emplace keeps the first profile if a folder name is listed twice.
        result.emplace(folder, profile);
    }
    return result;
}

// Defaults to auto-correction on and no language hint, so the tables below vary only folders,
// profiles, entries and the active folder.
Resolver::Snapshot resolve(const QStringList& folders, const Profiles& profiles, const QList<Entry>& entries,
    std::optional<QString> active, bool autoCorrection = true, std::optional<QString> hint = std::nullopt)
{
    return Resolver::resolve(folders, profiles, entries, active, autoCorrection, hint);
}

struct TermCase {
    const char* name;
    QStringList folders;
    Profiles profiles;
    // No value means no active folder, which is not the same as the folder with the empty name.
    std::optional<QString> active;
    // Sorted by code point, not by UTF-16 unit. U+FFFD comes before the emoji U+1F600, although
    // the emoji's first surrogate, 0xD83D, is the smaller unit.
    QStringList expected;
};

// Spellings that differ only in case, separators or sound compete as one term. The active folder's
// spelling wins; without one, differing spellings cancel each other and identical ones are kept
// once. Two spellings inside the active folder cancel the term everywhere: GPT4 and "GPT 4" in A
// also take out G.P.T.4 in B, while Zed and Other stay.
TEST(ShortDictationCorrectionSnapshot, FolderPrecedenceDecidesTheTerms)
{
    const QStringList ab { "A", "B" };
    // A profile counts only if its folder is in the folder list under a name that normalisation
    // leaves alone; the empty name needs no listing. With C active but unlisted, Bar is left out
    // and Foo against FOO stays undecided. Keywords have their whitespace collapsed and may be 120
    // characters long, not 121.
    const TermCase cases[] = {
        { "active spelling wins over another folder's", ab,
            profiles({ { "A", { "Foo" } }, { "B", { "FOO" } } }), "A", { "Foo" } },
        { "the other folder's spelling when it is active", ab,
            profiles({ { "A", { "Foo" } }, { "B", { "FOO" } } }), "B", { "FOO" } },
        { "disagreeing folders without an active one give nothing", ab,
            profiles({ { "A", { "Foo" } }, { "B", { "FOO" } } }), std::nullopt, {} },
        { "the same term in two folders is kept once", ab,
            profiles({ { "A", { "Foo" } }, { "B", { "Foo" } } }), std::nullopt, { "Foo" } },
        { "two active spellings of one format drop every term with it", { "A", "B", "C" },
            profiles({ { "A", { "GPT4", "GPT 4", "Zed" } }, { "B", { "G.P.T.4" } }, { "C", { "Other" } } }),
            "A", { "Other", "Zed" } },
        { "separators alone do not make another term", ab,
            profiles({ { "A", { "OpenAI" } }, { "B", { "Open AI" } } }), std::nullopt, {} },
        { "sound-alike names: the active one wins", ab,
            profiles({ { "A", { u"张三丰"_qs } }, { "B", { u"章三丰"_qs } } }), "A", { u"张三丰"_qs } },
        { "sound-alike names without an active folder", ab,
            profiles({ { "A", { u"张三丰"_qs } }, { "B", { u"章三丰"_qs } } }), std::nullopt, {} },
        { "an active folder that is no actual folder counts as none", ab,
            profiles({ { "A", { "Foo" } }, { "B", { "FOO" } }, { "C", { "Bar" } } }), "C", {} },
        { "names that normalisation would change are no folders",
            { "My  Notes", ".hidden", "Short Records", "A/B" },
            profiles({ { "My  Notes", { "One" } }, { ".hidden", { "Two" } }, { "Short Records", { "Three" } },
                { "A/B", { "Four" } } }),
            std::nullopt, {} },
        { "the empty name is always a folder", {}, profiles({ { "", { "Root" } }, { "Gone", { "Lost" } } }),
            std::nullopt, { "Root" } },
        { "unusable keywords contribute nothing", { "A" },
            profiles({ { "A",
                { "-Off", " \n\t ", QString(121, u'x'), u"a\u0007b"_qs, u"zero\u200Bwidth"_qs,
                    "  Open \n  AI ", QString(120, u'y') } } }),
            "A", { "Open AI", QString(120, u'y') } },
        { "terms in code-point order", { "A" }, profiles({ { "A", { u"😀"_qs, "b", "B2", u"\uFFFD"_qs } } }),
            "A", { "B2", "b", u"\uFFFD"_qs, u"😀"_qs } },
    };
    for (const TermCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Resolver::Snapshot snapshot = resolve(c.folders, c.profiles, {}, c.active);
        EXPECT_EQ(snapshot.terms, c.expected);
        EXPECT_EQ(snapshot.projection.terms, snapshot.terms);
    }
}

struct RuleCase {
    const char* name;
    QList<Entry> entries;
    std::optional<QString> active;
    // The third value of a rule is its score, not the number of confirmations that went in.
    QList<Rule> expected;
};

Entry entry(const QString& folder, const QString& source, const QString& replacement, qint64 count)
{
    return Entry { .folderName = folder, .source = source, .replacement = replacement, .count = count };
}

// The score is the count times the replacement's length in characters, capped at twenty. A rule
// needs a score of at least 9 and a count of at least 3: "cd" fails with 4 confirmations (8) and
// passes with 5 (10), while a twenty-character replacement confirmed twice scores 40 and still
// fails. Two emoji count as two characters, so 4 confirmations give 8, not 16.
TEST(ShortDictationCorrectionSnapshot, FolderPrecedenceDecidesTheLearnedRules)
{
    // Scores 15 for "the" and 18 for "ten". The higher score doesn't settle the disagreement; only
    // an active folder that has the source does. Folders that agree take the larger score, so 9
    // and 21 give 21, not 30.
    const QList<Entry> disagreeing { entry("A", "teh", "the", 5), entry("B", "teh", "ten", 6) };
    const RuleCase cases[] = {
        { "one-character replacement needs nine confirmations", { entry("A", "x", "y", 8) }, std::nullopt,
            {} },
        { "nine confirmations of one character", { entry("A", "x", "y", 9) }, std::nullopt,
            { { "x", "y", 9 } } },
        { "four confirmations of one character are not enough", { entry("A", "x", "y", 4) }, std::nullopt,
            {} },
        { "two characters need five", { entry("A", "ab", "cd", 5) }, std::nullopt, { { "ab", "cd", 10 } } },
        { "two characters with four", { entry("A", "ab", "cd", 4) }, std::nullopt, {} },
        { "three confirmations of a longer replacement", { entry("A", "teh", "the", 3) }, std::nullopt,
            { { "teh", "the", 9 } } },
        { "never under three", { entry("A", "teh", "a longer replacement", 2) }, std::nullopt, {} },
        { "score caps the replacement at twenty characters", { entry("A", "x", QString(30, u'z'), 3) },
            std::nullopt, { { "x", QString(30, u'z'), 60 } } },
        { "replacement length counts characters, not units", { entry("A", "ab", u"😀😀"_qs, 4) }, std::nullopt,
            {} },
        { "active folder's replacement wins", disagreeing, "A", { { "teh", "the", 15 } } },
        { "either folder can win", disagreeing, "B", { { "teh", "ten", 18 } } },
        { "an active folder without the source leaves the disagreement", disagreeing, "C", {} },
        { "no active folder leaves the disagreement", disagreeing, std::nullopt, {} },
        { "agreeing folders take the largest score",
            { entry("A", "teh", "the", 3), entry("B", "teh", "the", 7) }, std::nullopt,
            { { "teh", "the", 21 } } },
        { "a huge count saturates the score",
            { entry("A", "teh", "the", std::numeric_limits<qint64>::max() / 2) }, std::nullopt,
            { { "teh", "the", std::numeric_limits<qint64>::max() } } },
        { "pairs of sessions in no folder count", { entry("", "teh", "the", 3) }, std::nullopt,
            { { "teh", "the", 9 } } },
        { "pairs of folders that are no actual folders do not", { entry("My  Notes", "teh", "the", 9) },
            std::nullopt, {} },
        { "empty halves never make a rule", { entry("A", "", "the", 9), entry("A", "teh", "", 9) },
            std::nullopt, {} },
        { "rules in code-point order of source",
            { entry("A", "zed", "Zed", 3), entry("A", u"😀"_qs, "smile", 3), entry("A", "Abc", "ABC", 3) },
            std::nullopt, { { "Abc", "ABC", 9 }, { "zed", "Zed", 9 }, { u"😀"_qs, "smile", 15 } } },
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // "My  Notes" is listed here on purpose: its double space alone has to keep its pairs out.
        // C is a real folder without entries, so making it active decides nothing.
        const Resolver::Snapshot snapshot = resolve({ "A", "B", "C", "My  Notes" }, {}, c.entries, c.active);
        EXPECT_EQ(snapshot.correctionRules, c.expected);
        EXPECT_EQ(snapshot.projection.frozenCorrectionRules, snapshot.correctionRules);
    }
    // The pair would score 27, so only the auto-correction switch can be what empties the list.
    EXPECT_TRUE(resolve({ "A" }, {}, { entry("A", "teh", "the", 9) }, "A", false).correctionRules.isEmpty());
}

TEST(ShortDictationCorrectionSnapshot, DigestCoversTermsAndRulesButNotTheHint)
{
    const Resolver::Snapshot empty = resolve({}, {}, {}, std::nullopt);
    EXPECT_TRUE(empty.terms.isEmpty());
    EXPECT_TRUE(empty.correctionRules.isEmpty());
    const QString emptyProjection = Sha256::hexDigest(
        QStringView(u"long-session-deterministic-revision-v2|term-glossary-v2|live-adjacent-overlap-v1"));
    EXPECT_EQ(empty.projection.digest, emptyProjection);
    // The outer digest hashes a version label, a NUL separator and the projection's hex digest.
    // Changing either label or the separator changes the digest even of an empty snapshot.
    const QString digestInput
        = QStringLiteral("short-dictation-folder-correction-v1") + QChar(0) + emptyProjection;
    EXPECT_EQ(empty.digest, Sha256::hexDigest(QStringView(digestInput)));
    EXPECT_EQ(empty.projection, LongSessionTranscriptRevisionPipeline::GlossarySnapshot());

    const Profiles folders = profiles({ { "A", { "OpenAI" } } });
    const QList<Entry> entries { entry("A", "teh", "the", 3) };
    const Resolver::Snapshot zh = resolve({ "A" }, folders, entries, "A", true, "zh");
    EXPECT_EQ(zh, resolve({ "A" }, folders, entries, "A", true, "zh"));
    const Resolver::Snapshot en = resolve({ "A" }, folders, entries, "A", true, "en");
    // The hint takes part in comparing snapshots but not in the digest, so equal digests don't
    // mean equal snapshots.
    EXPECT_NE(zh, en);
    EXPECT_EQ(zh.digest, en.digest);
    EXPECT_EQ(zh.recognitionLanguageHint, u"zh"_qs);
    // Removing the rules or the terms, each on its own, has to change the digest.
    EXPECT_NE(zh.digest, resolve({ "A" }, folders, {}, "A", true, "zh").digest);
    EXPECT_NE(zh.digest, resolve({ "A" }, {}, entries, "A", true, "zh").digest);
    // The projection revises with what was frozen.
    EXPECT_EQ(LongSessionTranscriptRevisionPipeline::projectBaseline(u"Open AI said teh"_qs,
                  LongSessionTranscriptRevisionEdit::InputStage::engineText, zh.projection)
                  .text,
        u"OpenAI said the"_qs);
}

TEST(ShortDictationCorrectionSnapshot, IntegrityGlossaryKeepsTheFirstSpellingOfEachFoldedForm)
{
    const Resolver::Snapshot snapshot
        = resolve({ "A" }, profiles({ { "A", { "Cafe", "OpenAI" } } }), {}, "A");
    // Folding ignores case, accents and character width. The snapshot's terms come first, so
    // "Cafe" and "OpenAI" beat their variants among the extra words, and "New" beats the later
    // "new". The empty string is treated like any other word and kept once.
    EXPECT_EQ(snapshot.integrityGlossary({ u"café"_qs, u"ＣＡＦＥ"_qs, "openai", "New", "", "new", "" }),
        QStringList({ "Cafe", "OpenAI", "New", "" }));
    EXPECT_EQ(snapshot.integrityGlossary({}), snapshot.terms);
}

TEST(ShortDictationCorrectionSnapshot, CleanerProtectsTermsPhrasesAndLearnedReplacements)
{
    const QString text = u"we should um go there"_qs;
    // Scores 5 times 2, enough for a rule, so "um" becomes a learned replacement that the cleaner
    // must keep even though it is a filler.
    const QList<Entry> entries { entry("A", "umm", "um", 5) };
    const Resolver::Snapshot learned = resolve({ "A" }, {}, entries, "A", true, "en");
    const auto kept = learned.cleanDisfluencies(text, {});
    EXPECT_EQ(kept.text, text);
    EXPECT_TRUE(kept.removedFillers.isEmpty());
    EXPECT_EQ(kept.policyVersion, u"conservative-disfluency-v1"_qs);

    // The same entries with auto-correction off make no rule, so "um" loses its protection and is
    // removed.
    const Resolver::Snapshot withoutRules = resolve({ "A" }, {}, entries, "A", false, "en");
    EXPECT_EQ(withoutRules.cleanDisfluencies(text, {}).removedFillers, QStringList { "um" });
    // A phrase passed by the caller protects the word too, and the match ignores case.
    EXPECT_EQ(withoutRules.cleanDisfluencies(text, { "UM" }).text, text);
    // Auto-correction is off and there are no entries, so only the folder term can be what
    // protects "um".
    const Resolver::Snapshot withTerm
        = resolve({ "A" }, profiles({ { "A", { "um" } } }), {}, "A", false, "en");
    EXPECT_EQ(withTerm.cleanDisfluencies(text, {}).text, text);
}

} // namespace
} // namespace velmora
