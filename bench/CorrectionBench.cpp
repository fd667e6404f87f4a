// Times the text-correction steps of one delivered transcript: glossary
// revision, learned-correction revision and disfluency cleaning, each on a
// generated 2,000-character mixed Chinese/English transcript, after the
// one-off loads (the pronunciation lexicon first, as a fresh process does).
// "short-dictation road" is what a short dictation pays between its stop and
// its paste: the projection of the frozen terms and learned rules, then the
// cleaning of what it gives (the glossary and learned revisions above are
// steps of their own, not on that road).
//
// Usage: velmora_correction_bench [iterations] [step]
//   iterations: default 300; step: time only the steps whose name contains it
//   (handy under a profiler).

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/correction/ASRPronunciationResources.h"
#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"
#include "VelmoraTrovik/correction/ContextualASRCorrectionSnapshot.h"
#include "VelmoraTrovik/correction/LanguageDetector.h"
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace velmora;
using Correction = ContextualASRCorrection;
using Clock = std::chrono::steady_clock;

// The sizes hang together. Half of the 200 terms are English, drawn from 12 adjectives times 12
// nouns, so that half can't pass 144. Half of the 128 rules take English terms by index and half
// Chinese ones, so glossaryRules must not exceed glossaryTerms.
constexpr qsizetype transcriptCharacters = 2000;
constexpr int glossaryTerms = 200;
constexpr int glossaryRules = 128; // the most a configuration may hold
constexpr int learnedRules = 500;

// Fixed seed: every run measures the same text.
std::mt19937& generator()
{
    // All random helpers draw from this one engine, so the order of calls fixes the text. Adding,
    // removing or moving a draw changes everything generated after it, and figures taken before
    // and after such a change no longer measure the same input.
    static std::mt19937 engine(20261217);
    return engine;
}

// Items must not be empty, since size() - 1 would wrap round. The result is a reference into
// items: when a caller passes a temporary vector, it has to use the result within the same
// expression.
template <class T> const T& pick(const std::vector<T>& items)
{
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(generator())];
}

// The draw lies in [0, 1), so 0 gives false each time and 1 gives true. One draw is used up
// whatever the answer.
bool chance(double p)
{
    return std::uniform_real_distribution<double>(0, 1)(generator()) < p;
}

// makeWorkload walks the adjectives outside and the nouns inside. The 100 English terms are
// therefore the first eight adjectives with all twelve nouns (96) and "gentle" with the first
// four.
const std::vector<QString> adjectives { u"silver"_qs, u"quiet"_qs, u"rapid"_qs, u"golden"_qs, u"hidden"_qs,
    u"northern"_qs, u"crystal"_qs, u"electric"_qs, u"gentle"_qs, u"modern"_qs, u"ancient"_qs, u"bright"_qs };
const std::vector<QString> nouns { u"harbor"_qs, u"river"_qs, u"engine"_qs, u"garden"_qs, u"signal"_qs,
    u"falcon"_qs, u"bridge"_qs, u"market"_qs, u"window"_qs, u"summit"_qs, u"canyon"_qs, u"lantern"_qs };
// Each entry must stay a single UTF-16 unit, because the rule builder swaps characters by index.
// The 47 characters give 2,209 possible two-character words, far more than the 250 distinct
// Chinese learned sources asked of them.
const std::vector<QString> hanPool { u"数"_qs, u"据"_qs, u"模"_qs, u"型"_qs, u"服"_qs, u"务"_qs, u"平"_qs,
    u"台"_qs, u"智"_qs, u"能"_qs, u"语"_qs, u"音"_qs, u"识"_qs, u"别"_qs, u"系"_qs, u"统"_qs, u"团"_qs,
    u"队"_qs, u"项"_qs, u"目"_qs, u"会"_qs, u"议"_qs, u"产"_qs, u"品"_qs, u"市"_qs, u"场"_qs, u"用"_qs,
    u"户"_qs, u"体"_qs, u"验"_qs, u"设"_qs, u"计"_qs, u"工"_qs, u"程"_qs, u"测"_qs, u"试"_qs, u"版"_qs,
    u"本"_qs, u"发"_qs, u"布"_qs, u"星"_qs, u"河"_qs, u"云"_qs, u"海"_qs, u"光"_qs, u"明"_qs, u"森"_qs };
const std::vector<QString> chineseFiller { u"我们今天讨论一下"_qs, u"然后这个方案"_qs, u"其实大家都觉得"_qs,
    u"下周之前要完成"_qs, u"关于上次的问题"_qs, u"这个需求比较急"_qs, u"客户那边反馈说"_qs,
    u"我觉得还可以"_qs, u"需要再确认一下"_qs, u"先把文档整理好"_qs };
const std::vector<QString> englishFiller { u"we need to ship it"_qs, u"the review went well"_qs,
    u"let me check the numbers"_qs, u"before the deadline"_qs, u"the team agreed"_qs,
    u"that sounds reasonable"_qs, u"send me the draft"_qs, u"after the meeting"_qs };

// Characters may repeat within a word and words may repeat between calls; callers that need
// distinct ones check with a set.
QString hanWord(int length)
{
    QString word;
    for (int i = 0; i < length; ++i)
        word += pick(hanPool);
    return word;
}

QString asciiWord(int length)
{
    QString word;
    for (int i = 0; i < length; ++i)
        word += QChar(u'a' + std::uniform_int_distribution<int>(0, 25)(generator()));
    return word;
}

// Works on its own copy, so the caller's word keeps its case. The word must have at least one
// character.
QString capitalized(QString word)
{
    word[0] = word[0].toUpper();
    return word;
}

// The aliases are kept beside the configuration that already holds them so that the transcript can
// plant the same mishearings the rules look for. The terms and the learned rules later feed the
// projection as well.
struct Workload {
    Correction::Configuration configuration;
    QStringList chineseAliases;
    QStringList englishAliases;
    QList<UserLearnedCorrectionReviser::Rule> learned;
    QString transcript;
};

// The order matters: rules index into the finished term lists, and the transcript quotes the
// terms, the aliases and the learned sources.
Workload makeWorkload()
{
    Workload w;
    w.configuration.scope = u"folder:bench"_qs;
    // Guards the Chinese terms only; the English ones differ by construction, one per adjective
    // and noun pair.
    std::set<QString> used;
    QStringList englishTerms;
    QStringList chineseTerms;
    for (const QString& adjective : adjectives) {
        for (const QString& noun : nouns) {
            // This leaves only the inner loop. The remaining adjectives still come round, but each
            // stops here before adding a term.
            if (englishTerms.size() == glossaryTerms / 2)
                break;
            englishTerms.append(capitalized(adjective) + u' ' + capitalized(noun));
        }
    }
    // A repeated word is thrown away and drawn again, so the loop ends with exactly 100 distinct
    // terms.
    while (chineseTerms.size() < glossaryTerms / 2) {
        const QString term = hanWord(std::uniform_int_distribution<int>(2, 4)(generator()));
        if (used.insert(term).second)
            chineseTerms.append(term);
    }
    for (const QString& term : englishTerms + chineseTerms)
        w.configuration.terms.append(Correction::Term { term, {} });

    // Rules: English ones misheard as a split or misspelt phrase, Chinese ones
    // with one character replaced; half of them also accept sound-alikes.
    for (int i = 0; i < glossaryRules; ++i) {
        // Rules alternate between the languages and each pair shares an index: rules 0 and 1 take
        // term 0 of their lists, rules 126 and 127 take term 63.
        const bool english = i % 2 == 0;
        const QString term = english ? englishTerms[i / 2] : chineseTerms[i / 2];
        QString alias;
        if (english) {
            alias = term.toLower();
            // The extra blank goes in at half the length. "northern river" has 14 units and
            // becomes "norther n river"; "silver harbor" has 13 and is cut at 6, right at its own
            // blank, so there the blank is doubled.
            alias.insert(alias.size() / 2, u' ');
            w.englishAliases.append(alias);
        } else {
            alias = term;
            // The draw can return the character already there, about once in 47 times. Then the
            // first character is changed to 云 instead.
            alias[alias.size() - 1] = pick(hanPool)[0];
            if (alias == term)
                alias[0] = u'云';
            w.chineseAliases.append(alias);
        }
        // The context words "open the" and 关于 are the same ones the transcript puts before an
        // alias; change them in both places together. i % 4 < 2 is true for rules 0 and 1 and
        // false for 2 and 3, so each language has the flag on half of its rules.
        w.configuration.rules.append(Correction::Rule { u"rule-"_qs + QString::number(i), term, { alias },
            english ? u"open the"_qs : u"关于"_qs, {}, { english ? u"not now"_qs : u"不要改"_qs }, i % 4 < 2,
            u"user"_qs });
    }

    // Learned corrections: Chinese pairs and misspelt English words.
    std::set<QString> sources;
    // The language follows the parity of the rules accepted so far. A rejected duplicate leaves
    // the count alone and the same language is tried again, which gives 250 rules of each.
    while (w.learned.size() < learnedRules) {
        const bool chinese = w.learned.size() % 2 == 0;
        const QString source
            = chinese ? hanWord(2) : asciiWord(std::uniform_int_distribution<int>(4, 8)(generator()));
        if (!sources.insert(source).second)
            continue;
        // An English replacement differs from its source only in the capital: "abcd" becomes
        // "Abcd". A Chinese one is an unrelated word of the same length.
        const QString replacement = chinese ? hanWord(2) : capitalized(source);
        // The last value is taken before the append, so it runs 0 to 6 and starts over.
        w.learned.append(
            UserLearnedCorrectionReviser::Rule { source, replacement, qint64(w.learned.size() % 7) });
    }

    // The transcript: sentences mixing both languages, glossary terms and
    // their mishearings, learned sources, fillers and stutters.
    QString text;
    // Length is counted in graphemes, as the final cut counts it, and the loop overshoots by at
    // least 50 so that the cut has enough text.
    while (Graphemes::count(text) < transcriptCharacters + 50) {
        QString sentence;
        if (chance(0.3))
            sentence += pick(
                std::vector<QString> { u"嗯，"_qs, u"呃，"_qs, u"um, "_qs, u"呃"_qs, u"那个什么，"_qs });
        sentence += pick(chineseFiller);
        // An alias comes with the context word its rule names. The other branch plants a correct
        // term without that word, so the text also holds terms that need no change.
        if (chance(0.5))
            sentence
                += u"关于"_qs + pick(std::vector<QString>(w.chineseAliases.begin(), w.chineseAliases.end()));
        else
            sentence += pick(std::vector<QString>(chineseTerms.begin(), chineseTerms.end()));
        sentence += u"，"_qs;
        if (chance(0.3))
            sentence += u"我我我"_qs;
        if (chance(0.5))
            sentence += u"open the "_qs
                + pick(std::vector<QString>(w.englishAliases.begin(), w.englishAliases.end())) + u" "_qs;
        sentence += pick(englishFiller);
        if (chance(0.3))
            sentence += u" the the"_qs;
        // Every sentence ends with one learned source, so the learned revision has matches
        // throughout the text.
        sentence += u" "_qs
            + w.learned[std::uniform_int_distribution<int>(0, learnedRules - 1)(generator())].source;
        sentence += chance(0.5) ? u"。"_qs : u". "_qs;
        text += sentence;
    }
    // The cut gives exactly 2,000 characters and may fall in the middle of a word or sentence.
    w.transcript = Graphemes::prefix(text, transcriptCharacters);
    return w;
}

struct Figures {
    double median = 0;
    double p90 = 0;
};

// Expects at least one value. Of 300 sorted values the median is index 150, the upper of the two
// middle ones, and p90 is ceil(270) - 1, index 269. With five values p90 is simply the largest.
Figures summary(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const std::size_t p90 = std::size_t(std::max(0.0, std::ceil(0.90 * double(ms.size())) - 1));
    return Figures { ms[ms.size() / 2], ms[p90] };
}

// CPU time of this thread: on a shared machine the wall clock also counts
// the time other processes held the core.
double threadCpuMs()
{
    // This clock covers the calling thread alone; work that a step handed to another thread would
    // show in the wall time but not here.
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Runs the step untimed first, a tenth of the iterations but at least five (30 for the default
// 300), so that caches and first-use allocations don't colour the samples.
std::pair<Figures, Figures> measure(int iterations, const std::function<void()>& step)
{
    for (int i = 0; i < std::max(5, iterations / 10); ++i)
        step();
    std::vector<double> wall;
    std::vector<double> cpu;
    // Room is made beforehand because the wall sample is stored while the CPU interval is still
    // open; a growing vector would be charged to the step.
    wall.reserve(std::size_t(iterations));
    cpu.reserve(std::size_t(iterations));
    for (int i = 0; i < iterations; ++i) {
        // The CPU interval encloses the wall interval. For a very short step the CPU figure can
        // therefore come out slightly above the wall figure.
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        step();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    return { summary(std::move(wall)), summary(std::move(cpu)) };
}

// Has no warm-up and no repeat, since a load is paid once and a second run could find its result
// cached.
template <class F> double once(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, which becomes one iteration; summary needs at
    // least one sample.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    // Without a second argument the filter is empty, and since every name contains an empty
    // string, all the steps run.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const Workload w = makeWorkload();

    const ASRPronunciationLexicon* lexicon = nullptr;
    // Nothing before this line may ask for the lexicon, or the figure would miss the load.
    const double lexiconMs = once([&] { lexicon = &ASRPronunciationResources::lexicon(); });
    if (!lexicon->isValid()) {
        std::fprintf(stderr, "The embedded pronunciation dictionary is unavailable.\n");
        return 1;
    }
    std::printf("lexicon load: %.1f ms (embedded compiled dictionary, %lld words)\n", lexiconMs,
        static_cast<long long>(lexicon->entryCount()));
#ifdef VELMORA_CMU_DICTIONARY_TEXT
    // For comparison: the same lexicon parsed from the dictionary text.
    {
        const QString textPath = QStringLiteral(VELMORA_CMU_DICTIONARY_TEXT);
        // The file is hashed before the clock starts, so this reading is not part of the parse
        // time. If it fails, loadLexicon gets an empty digest.
        const std::expected<QString, Sha256FileError> textDigest = Sha256::fileHexDigest(textPath);
        std::optional<ASRPronunciationLexicon> parsed;
        const double parseMs = once([&] {
            parsed.emplace(ASRPronunciationResources::loadLexicon(textPath, textDigest.value_or(QString())));
        });
        std::printf("lexicon parse from text: %.1f ms (%s the embedded one)\n", parseMs,
            parsed && *parsed == *lexicon ? "equal to" : "DIFFERENT FROM");
    }
#endif
    // Optional because the snapshot is made inside the timed function and has to outlive it. It
    // stays empty when the configuration is rejected, which ends the run below.
    std::optional<Correction::Snapshot> glossary;
    const double glossaryBuildMs = once([&] {
        auto built = Correction::Snapshot::make(w.configuration, *lexicon);
        if (built)
            glossary = std::move(*built);
        else
            std::fprintf(stderr, "Configuration rejected: %s\n", qPrintable(built.error().message));
    });
    if (!glossary)
        return 1;
    std::optional<UserLearnedCorrectionReviser::Snapshot> learned;
    const double learnedBuildMs = once([&] { learned.emplace(w.learned); });
    // The plain texts of the 200 terms, shared by the projection and by each cleaning call.
    const QStringList protectedTerms = [&] {
        QStringList terms;
        for (const Correction::Term& term : w.configuration.terms)
            terms.append(term.text);
        return terms;
    }();
    (void)LanguageDetector::system();
    // The long-session projection: the 200 glossary terms plus the 500 learned
    // rules, revised deterministically in one pass.
    std::optional<LongSessionTranscriptRevisionPipeline::GlossarySnapshot> projection;
    const double projectionBuildMs = once([&] { projection.emplace(protectedTerms, w.learned, false); });

    // One untimed pass of each reviser and the cleaner, only to report how much they find. A step
    // that finds nothing would give flattering times, so check these counts after changing the
    // generator.
    const auto glossaryResult = Correction::revise(w.transcript, *glossary, w.configuration.scope, {});
    const auto learnedResult = UserLearnedCorrectionReviser::revise(w.transcript, *learned);
    const auto cleaned
        = ConservativeDisfluencyCleaner::cleanWithReport(w.transcript, std::nullopt, protectedTerms);

    std::printf("transcript: %lld characters (%lld UTF-16 units); glossary: %lld terms, %lld rules; "
                "learned rules: %lld; iterations: %d\n",
        static_cast<long long>(Graphemes::count(w.transcript)), static_cast<long long>(w.transcript.size()),
        static_cast<long long>(w.configuration.terms.size()),
        static_cast<long long>(w.configuration.rules.size()), static_cast<long long>(learned->rules.size()),
        iterations);
    std::printf(
        "work done per transcript: glossary %zu decisions, %zu edits (status %s); learned %lld edits; "
        "cleaner %lld fillers, %lld stutters\n",
        glossaryResult.decisions.size(), glossaryResult.edits.size(), qPrintable(glossaryResult.status),
        static_cast<long long>(learnedResult.edits.size()),
        static_cast<long long>(cleaned.removedFillers.size()),
        static_cast<long long>(cleaned.collapsedStutters.size()));
    std::printf("one-off: glossary snapshot build %.1f ms, learned snapshot build %.2f ms, "
                "projection snapshot build %.1f ms\n",
        glossaryBuildMs, learnedBuildMs, projectionBuildMs);

    // Worst cases at the longest text a dictation delivers: long runs without
    // punctuation for the glossary, long runs of blanks or of comma-separated
    // fillers for the cleaner.
    constexpr qsizetype longText = 20000;
    // Drawn after the workload is complete, so it leaves the transcript as it was. A new draw
    // placed above makeWorkload would not.
    const QString longHan = hanWord(int(longText));
    const QString longLatin = QString(longText, u'x');
    // One character, 19,996 blanks and three closing characters make 20,000 units.
    const QString longBlanks = u"好"_qs + QString(longText - 4, u' ') + u"嗯，好"_qs;
    // Starts at one unit and grows by two while the limit allows, ending at 19,999 units with
    // 9,999 fillers.
    const QString longFillerCommas = [&] {
        QString text = u"好"_qs;
        while (text.size() + 2 <= longText)
            text += u"，嗯"_qs;
        return text;
    }();

    // The functions capture main's locals by reference, so a step must not outlive main's scope.
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        { "glossary revision",
            [&] { (void)Correction::revise(w.transcript, *glossary, w.configuration.scope, {}); } },
        { "projection (terms+learned)",
            [&] {
                (void)LongSessionTranscriptRevisionPipeline::projectBaseline(
                    w.transcript, LongSessionTranscriptRevisionEdit::InputStage::engineText, *projection);
            } },
        { "learned revision", [&] { (void)UserLearnedCorrectionReviser::revise(w.transcript, *learned); } },
        { "short-dictation road",
            [&] {
                // The cleaner gets the projected text here, while "disfluency cleaning" gets the
                // raw transcript. This step's time therefore need not equal the sum of the two
                // single ones.
                const QString projected = LongSessionTranscriptRevisionPipeline::projectBaseline(
                    w.transcript, LongSessionTranscriptRevisionEdit::InputStage::engineText, *projection)
                                              .text;
                (void)ConservativeDisfluencyCleaner::cleanWithReport(projected, std::nullopt, protectedTerms);
            } },
        { "disfluency cleaning",
            [&] {
                (void)ConservativeDisfluencyCleaner::cleanWithReport(
                    w.transcript, std::nullopt, protectedTerms);
            } },
        { "glossary 20k Han run",
            [&] { (void)Correction::revise(longHan, *glossary, w.configuration.scope, {}); } },
        { "glossary 20k Latin run",
            [&] { (void)Correction::revise(longLatin, *glossary, w.configuration.scope, {}); } },
        { "cleaning 20k blanks",
            [&] {
                (void)ConservativeDisfluencyCleaner::cleanWithReport(longBlanks, u"zh"_qs, protectedTerms);
            } },
        { "cleaning 20k filler commas",
            [&] {
                (void)ConservativeDisfluencyCleaner::cleanWithReport(
                    longFillerCommas, u"zh"_qs, protectedTerms);
            } },
    };
    std::printf("%-27s %12s %12s %12s %12s\n", "step", "wall median", "wall p90", "cpu median", "cpu p90");
    for (const Step& step : steps) {
        // The match is case-sensitive and can take several steps: "glossary" runs three. A filter
        // that fits no name prints just the heading and still exits with 0.
        if (!QString::fromLatin1(step.name).contains(only))
            continue;
        const auto [wall, cpu] = measure(iterations, step.run);
        std::printf("%-27s %9.3f ms %9.3f ms %9.3f ms %9.3f ms\n", step.name, wall.median, wall.p90,
            cpu.median, cpu.p90);
    }
    return 0;
}
