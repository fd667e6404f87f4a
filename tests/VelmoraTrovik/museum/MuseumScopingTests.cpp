/*
 * Checks how a full museum snapshot is narrowed by folder, date, record type, instructions and
 * pending candidates. A small fixture is built once through the real index, then scoped in many
 * ways, and the results are flattened to id strings so that a table row can state the whole
 * outcome, order included. Scoping must leave the full snapshot untouched. Further tests cover
 * when candidate keywords cause a new text search and how folder names are compared and
 * normalised.
 */
#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"

#include "MuseumTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using museumtest::day;
using museumtest::kw;

// The id doubles as the title, and date is a day number passed to the shared day helper, so larger
// numbers are later.
MuseumSource source(const QString& id, const QString& folder, int date, const QString& text)
{
    MuseumSource result;
    result.id = id;
    result.title = id;
    result.folder = folder;
    result.date = day(date);
    result.text = text;
    return result;
}

MuseumRules fixtureRules()
{
    // The keywords play different parts: m and a are enabled and found, x is disabled, p is
    // pending review and q is enabled but occurs in no record. The overrides force s3 to be shown
    // and s4 to be hidden, whatever their text says.
    MuseumRules rules;
    rules.keywords = { kw("m", "模型", {}, true), kw("a", "算法", {}, true), kw("x", "禁用", {}, false),
        kw("p", "讨论", {}, true, true), kw("q", "无关", {}, true) };
    rules.shortRecordingOverrides
        = std::map<QString, bool, CodePointOrder> { { "s3", true }, { "s4", false } };
    return rules;
}

MuseumSnapshot fixture()
{
    // The short recordings cover the outcomes: s1 is left out as an instruction, s2 is kept for
    // its statement, and the user's choice reverses the verdict for s3 and s4. Only d1 contains
    // the pending 讨论, three times, which the candidate cases depend on.
    const QList<MuseumSource> sources {
        source("d1", "工作", 1, "讨论 讨论 讨论 模型"), source("d2", "Work", 2, "模型"),
        source("d3", "生活", 3, "算法"), source("s1", "短录音", 4, "帮我打开模型"), // an instruction
        source("s2", "短录音", 5, "这个模型会导致延迟"),
        source("s3", "短录音", 6, "请你打开模型"), // an instruction, shown by the user
        source("s4", "短录音", 7, "这个模型会导致延迟"), // hidden by the user
    };
    // The 2 is the skipped count that scoping must carry over unchanged.
    auto snapshot = MuseumIndex::build(sources, fixtureRules(), 2, false, true, CancellationToken());
    // EXPECT is used because gtest's ASSERT macros work only in functions returning void.
    EXPECT_TRUE(snapshot);
    snapshot->folders = { "工作", "Work", "生活", "短录音" };
    return *snapshot;
}

QStringList ids(const QList<MuseumSource>& sources)
{
    QStringList result;
    for (const MuseumSource& s : sources)
        result.append(s.id);
    return result;
}

// Flattens a topic to its keyword id and its record ids, such as "m:s3,s2,d2,d1", so one
// comparison checks both membership and order.
QStringList topicsOf(const MuseumSnapshot& snapshot)
{
    QStringList result;
    for (const MuseumTopic& topic : snapshot.topics) {
        QStringList excerpts;
        for (const MuseumExcerpt& excerpt : topic.excerpts)
            excerpts.append(excerpt.source.id);
        result.append(topic.keyword.id + ":" + excerpts.join(u','));
    }
    return result;
}

QStringList keywordsOf(const MuseumSnapshot& snapshot)
{
    QStringList result;
    for (const MuseumKeyword& keyword : snapshot.rules.keywords)
        result.append(keyword.id);
    return result;
}

TEST(MuseumScopingTest, NarrowsSourcesTopicsAndKeywords)
{
    struct Case {
        const char* name;
        std::optional<MuseumStringSet> folders;
        std::optional<int> since;
        MuseumSourceFilter filter;
        bool showInstructions;
        bool includeCandidates;
        QStringList sources;
        QStringList shortRecordings;
        int hidden;
        QStringList topics;
        QStringList keywords;
    };
    using F = MuseumSourceFilter;
    const QStringList allShort { "s1", "s2", "s3", "s4" };
    // In "everything", s1 and s4 drop out, so 2 of the 4 short recordings are hidden, and excerpts
    // run from newest to oldest. Disabled x stays in the keyword list without a topic, but q,
    // enabled and unmatched, is dropped. An empty folder set selects nothing, unlike no set at
    // all. The date bound is inclusive: since day 3 keeps d3. Showing instructions brings back s1
    // but not s4, and from day 2 on d1 is gone, so p vanishes too.
    const Case cases[] = {
        { "everything", std::nullopt, std::nullopt, F::all, false, false, { "d1", "d2", "d3", "s2", "s3" },
            allShort, 2, { "m:s3,s2,d2,d1", "a:d3" }, { "m", "a", "x" } },
        { "no folder", MuseumStringSet {}, std::nullopt, F::all, false, false, {}, {}, 0, {}, { "x" } },
        { "folder differing in case and a trailing space", MuseumStringSet { "work " }, std::nullopt, F::all,
            false, false, { "d2" }, {}, 0, { "m:d2" }, { "m", "x" } },
        { "folder in full-width letters", MuseumStringSet { "ＷＯＲＫ", "生活" }, std::nullopt, F::all, false,
            false, { "d2", "d3" }, {}, 0, { "m:d2", "a:d3" }, { "m", "a", "x" } },
        { "since a record's own date", std::nullopt, 3, F::all, false, false, { "d3", "s2", "s3" }, allShort,
            2, { "m:s3,s2", "a:d3" }, { "m", "a", "x" } },
        { "documents", std::nullopt, std::nullopt, F::documents, false, false, { "d1", "d2", "d3" }, {}, 0,
            { "m:d2,d1", "a:d3" }, { "m", "a", "x" } },
        { "short recordings", std::nullopt, std::nullopt, F::shortRecordings, false, false, { "s2", "s3" },
            allShort, 2, { "m:s3,s2" }, { "m", "x" } },
        { "none", std::nullopt, std::nullopt, F::none, false, false, {}, {}, 0, {}, { "x" } },
        { "instructions shown, the user's hiding kept", std::nullopt, std::nullopt, F::shortRecordings, true,
            false, { "s1", "s2", "s3" }, allShort, 1, { "m:s3,s2,s1" }, { "m", "x" } },
        { "candidates placed last", std::nullopt, std::nullopt, F::all, false, true,
            { "d1", "d2", "d3", "s2", "s3" }, allShort, 2, { "m:s3,s2,d2,d1", "a:d3", "p:d1" },
            { "m", "a", "x", "p" } },
        { "candidates found in no record in scope", std::nullopt, 2, F::all, false, true,
            { "d2", "d3", "s2", "s3" }, allShort, 2, { "m:s3,s2,d2", "a:d3" }, { "m", "a", "x" } },
    };
    const MuseumSnapshot full = fixture();
    for (const Case& c : cases) {
        // Both branches of the conditional need one common type, hence the explicit optional
        // around the date.
        const std::optional<QDateTime> since
            = c.since ? std::optional<QDateTime>(day(*c.since)) : std::nullopt;
        const auto scoped = full.scoped(
            c.folders, since, c.filter, c.showInstructions, c.includeCandidates, CancellationToken());
        ASSERT_TRUE(scoped) << c.name;
        EXPECT_EQ(ids(scoped->sources), c.sources) << c.name;
        // The count covers the visible sources only, while shortRecordings also lists the hidden
        // ones.
        EXPECT_EQ(scoped->sourceCount, c.sources.size()) << c.name;
        EXPECT_EQ(ids(scoped->shortRecordings), c.shortRecordings) << c.name;
        EXPECT_EQ(scoped->hiddenShortCount, c.hidden) << c.name;
        EXPECT_EQ(topicsOf(*scoped), c.topics) << c.name;
        EXPECT_EQ(keywordsOf(*scoped), c.keywords) << c.name;
        EXPECT_EQ(scoped->includesInstructions, c.showInstructions) << c.name;
        EXPECT_EQ(scoped->skippedCount, 2) << c.name;
        EXPECT_EQ(scoped->folders, full.folders) << c.name;
    }
    // The comparison with a freshly built fixture shows that scoping did not alter the full
    // snapshot, and also that building it twice gives equal results.
    EXPECT_EQ(full, fixture());
}

TEST(MuseumScopingTest, CandidateTopicsCarryNoContexts)
{
    const auto scoped
        = fixture().scoped(std::nullopt, std::nullopt, MuseumSourceFilter::all, false, true, {});
    ASSERT_TRUE(scoped);
    ASSERT_FALSE(scoped->topics.isEmpty());
    // Candidate topics are appended after the regular ones, so the last topic is the pending
    // keyword's.
    const MuseumTopic& candidate = scoped->topics.last();
    ASSERT_EQ(candidate.keyword.id, "p");
    // The count of 3 is the three occurrences in d1. Candidates are counted but get no context
    // text, whereas the first, regular topic has some.
    EXPECT_EQ(candidate.excerpts.front().count, 3);
    EXPECT_TRUE(candidate.excerpts.front().contexts.isEmpty());
    EXPECT_FALSE(scoped->topics.front().excerpts.front().contexts.isEmpty());
}

TEST(MuseumScopingTest, BuildsCandidatesOnlyWhenNeeded)
{
    // A cancelled token fails exactly the scopings that search text again.
    CancellationToken cancelled;
    cancelled.cancel();
    const MuseumSnapshot full = fixture();
    MuseumSnapshot withoutPending = full;
    // Index 3 is p in the order of fixtureRules; if that list changes, this index has to follow.
    withoutPending.rules.keywords.removeAt(3);
    struct Case {
        const char* name;
        const MuseumSnapshot* snapshot;
        MuseumSourceFilter filter;
        bool includeCandidates;
        bool searches;
    };
    // Three conditions must hold together for a search: candidates are requested, a visible record
    // exists and a keyword is pending. The last three rows remove one condition each, and scoping
    // then succeeds despite the cancelled token.
    const Case cases[] = {
        { "candidates asked for", &full, MuseumSourceFilter::all, true, true },
        { "candidates not asked for", &full, MuseumSourceFilter::all, false, false },
        { "no visible record", &full, MuseumSourceFilter::none, true, false },
        { "no pending keyword", &withoutPending, MuseumSourceFilter::all, true, false },
    };
    for (const Case& c : cases) {
        const auto scoped
            = c.snapshot->scoped(std::nullopt, std::nullopt, c.filter, false, c.includeCandidates, cancelled);
        EXPECT_EQ(!scoped, c.searches) << c.name;
        // The failure must be the cancellation itself, since another error would say nothing about
        // whether a search started.
        if (!scoped) {
            EXPECT_TRUE(scoped.error().isCancelled()) << c.name;
        }
    }
}

TEST(MuseumScopingTest, FolderSelections)
{
    struct MatchCase {
        QString folder;
        std::optional<MuseumStringSet> selection;
        bool matches;
    };
    // No selection matches any folder, an empty one matches none. Surrounding whitespace, case and
    // character width are ignored, yet the whole name must agree, so "work" does not match
    // "Works".
    const MatchCase matches[] = {
        { "任何", std::nullopt, true },
        { "任何", MuseumStringSet {}, false },
        { "Work", MuseumStringSet { " WORK\n" }, true },
        { "Ｗｏｒｋ", MuseumStringSet { "work" }, true },
        { "Works", MuseumStringSet { "work" }, false },
    };
    for (const MatchCase& c : matches)
        EXPECT_EQ(MuseumSnapshot::folderMatches(c.folder, c.selection), c.matches) << c.folder.toStdString();

    struct NormalizeCase {
        const char* name;
        std::optional<MuseumStringSet> selection;
        QStringList available;
        std::optional<MuseumStringSet> expected;
    };
    // Selected names are replaced by the spelling of the available folder they match, and unknown
    // ones such as "gone" are kept. With no folders available the selection passes through
    // untouched. In the last row both available names match both selected ones; the later wins, so
    // two entries shrink to "WORK ", trailing space included.
    const NormalizeCase normalized[] = {
        { "absent", std::nullopt, { "Work" }, std::nullopt },
        { "no folders", MuseumStringSet { "work", "gone" }, {}, MuseumStringSet { "work", "gone" } },
        { "case and unknown names", MuseumStringSet { "work", "gone" }, { "Work", "生活" },
            MuseumStringSet { "Work", "gone" } },
        { "later folder wins, names coincide", MuseumStringSet { "work", "WORK" }, { "Work", "WORK " },
            MuseumStringSet { "WORK " } },
    };
    for (const NormalizeCase& c : normalized)
        EXPECT_EQ(MuseumSnapshot::normalizeSelectedFolders(c.selection, c.available), c.expected) << c.name;
}

} // namespace
} // namespace velmora
