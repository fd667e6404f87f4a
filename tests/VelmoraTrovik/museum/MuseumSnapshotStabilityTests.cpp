/*
 * Guards the repeatability of the whole path from records to reading cards. A fixed corpus and
 * rule set are indexed, scoped with candidates and turned into cards, and the outcome is
 * serialised to one JSON text. Running this twice must give identical bytes, first with a scripted
 * word tagger and then with the real one. The encoders below decide what is compared: a difference
 * in a field they leave out goes unnoticed.
 */
#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"
#include "VelmoraTrovik/museum/index/MuseumReading.h"

#include "support/ScriptedWordTagger.h"

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/LexicalTagger.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Sets only the id, name and aliases; the remaining members, enabled included, keep their
// defaults.
MuseumKeyword kw(const QString& id, const QString& name, QStringList aliases)
{
    MuseumKeyword keyword;
    keyword.id = id;
    keyword.name = name;
    keyword.aliases = std::move(aliases);
    return keyword;
}

// The parity of day picks the folder: odd days are documents in 工作, even days are short
// recordings. The dates lie whole days apart in UTC, so neither the local time zone nor the
// current time affects the result.
MuseumSource record(
    const QString& id, int day, const QString& text, QList<MuseumReadingInsight> insights = {})
{
    MuseumSource source;
    source.id = id;
    source.title = "记录 " + id;
    source.text = text;
    source.date = QDateTime::fromSecsSinceEpoch(1'700'000'000 + day * 86'400, QTimeZone::utc());
    source.folder = day % 2 ? "工作" : "短录音";
    source.readingInsights = std::move(insights);
    return source;
}

// The texts mix Chinese and English and vary in shape: r1 repeats a paragraph 40 times, r2 brings
// its own reading insights, r3 has AI both alone and inside AI助手, r4 is an instruction in the
// short-recording folder and r5 writes machine-learning with a hyphen.
QList<MuseumSource> corpus()
{
    const QString paragraph = "我们讨论了机器学习模型的训练数据。\n";
    return {
        record("r1", 1, paragraph.repeated(40) + "Machine learning needs clean data and a good model."),
        record("r2", 2, "这个模型会导致延迟，学习成本也高。",
            { { "模型会导致延迟", "延迟来自推理", { "这个模型会导致延迟" }, std::nullopt,
                  QString("decision") },
                { "学习成本高", "", { "学习成本也高" }, std::nullopt, QString("pending") } }),
        record("r3", 3, "The model and the AI助手 were compared with AI alone; 机器学习 again."),
        record("r4", 4, "请你打开模型"),
        record("r5", 5, "学习 学习 学习 machine-learning"),
    };
}

MuseumRules rules()
{
    MuseumRules result;
    // The names overlap deliberately: AI is part of AI助手, and 学习 is part of 机器学习, so the handling
    // of overlapping hits is compared as well.
    result.keywords = { kw("ml", "机器学习", { "学习", "machine learning" }),
        kw("model", "模型", { "model" }), kw("ai", "AI", {}), kw("assistant", "AI助手", {}) };
    MuseumKeyword pending = kw("data", "数据", { "data" });
    pending.pendingReview = true;
    result.keywords.append(pending);
    // r3 does mention the model, so this exclusion applies to a real hit.
    result.excludedRecords["model"] = { "r3" };
    return result;
}

JsonValue strings(const QStringList& list)
{
    JsonArray array;
    for (const QString& s : list)
        array.emplace_back(s);
    return JsonValue(std::move(array));
}

// Reduces an excerpt to its comparable parts, with the source given by its id alone.
JsonValue encodeExcerpt(const MuseumExcerpt& excerpt)
{
    JsonArray ranges;
    for (const TextRange& range : excerpt.hitRanges.value_or(QList<TextRange> {}))
        ranges.emplace_back(JsonArray { range.location, range.length });
    JsonArray indices;
    for (int index : excerpt.matchedInsightIndices)
        indices.emplace_back(index);
    // Absent hit ranges are written as null and an empty list as [], so a change from one to the
    // other shows up in the bytes.
    return JsonObject { { "source", excerpt.source.id }, { "count", excerpt.count },
        { "contexts", strings(excerpt.contexts) }, { "excluded", excerpt.excluded },
        { "hitRanges", excerpt.hitRanges ? JsonValue(std::move(ranges)) : JsonValue() },
        { "matched", JsonValue(std::move(indices)) }, { "broad", excerpt.isBroadAliasOnly } };
}

// A passage without an insight gets null, which keeps it apart from one whose insight is empty.
JsonValue encodeCard(const MuseumReadingCard& card)
{
    JsonArray passages;
    for (const MuseumReadingPassage& passage : card.passages)
        passages.emplace_back(JsonObject { { "excerpt", passage.excerpt }, { "context", passage.context },
            { "insight", passage.insight ? passage.insight->toJson() : JsonValue() } });
    JsonArray viewpoints;
    for (const MuseumReadingInsight& insight : card.viewpoints)
        viewpoints.push_back(insight.toJson());
    return JsonObject { { "source", card.source.id }, { "passages", JsonValue(std::move(passages)) },
        { "terms", strings(card.matchedTerms) }, { "aliasOnly", card.aliasOnly },
        { "viewpoints", JsonValue(std::move(viewpoints)) } };
}

// The snapshot, its scoped form with candidates and every topic's cards.
QByteArray encodedRun(WordTagger& tagger)
{
    // Corpus, rules and index are created anew in each call, so comparing two calls covers the
    // build step too and not just the encoding.
    const auto snapshot = MuseumIndex::build(corpus(), rules(), 1, false, true, CancellationToken());
    EXPECT_TRUE(snapshot);
    const auto scoped = snapshot->scoped(
        std::nullopt, std::nullopt, MuseumSourceFilter::all, false, true, CancellationToken());
    EXPECT_TRUE(scoped);
    JsonArray topics;
    // Walks over pointers to avoid copying the snapshots. Topics from the full snapshot come
    // first, followed by the scoped ones, in a single array.
    for (const MuseumSnapshot* s : { &*snapshot, &*scoped }) {
        for (const MuseumTopic& topic : s->topics) {
            JsonArray excerpts;
            for (const MuseumExcerpt& excerpt : topic.excerpts)
                excerpts.push_back(encodeExcerpt(excerpt));
            const auto cards = MuseumReading::cards(topic, tagger, CancellationToken());
            EXPECT_TRUE(cards);
            JsonArray encodedCards;
            for (const MuseumReadingCard& card : *cards)
                encodedCards.push_back(encodeCard(card));
            topics.emplace_back(JsonObject { { "keyword", MuseumRulesFile::toJson(topic.keyword) },
                { "excerpts", JsonValue(std::move(excerpts)) },
                { "cards", JsonValue(std::move(encodedCards)) } });
        }
    }
    JsonArray sources;
    for (const MuseumSource& source : scoped->sources)
        sources.emplace_back(source.id);
    // The rules go in as one string holding their encoded file text, so the order of keys and sets
    // in that file is part of the comparison.
    const JsonObject document { { "topics", JsonValue(std::move(topics)) },
        { "rules", QString::fromUtf8(*MuseumRulesFile::encode(scoped->rules)) },
        { "sources", JsonValue(std::move(sources)) }, { "hidden", scoped->hiddenShortCount } };
    return *JsonWriter::write(JsonValue(document), {});
}

TEST(MuseumSnapshotStabilityTest, SameRecordsAndRulesGiveTheSameBytes)
{
    // The scripted tagger knows a fixed list of nouns, which makes this half independent of the
    // platform's language data. The same object serves both runs, so state it kept between them
    // would show as a difference.
    ScriptedWordTagger scripted({ { "模型", WordClass::noun }, { "延迟", WordClass::noun },
        { "成本", WordClass::noun }, { "推理", WordClass::noun } });
    const QByteArray first = encodedRun(scripted);
    EXPECT_EQ(encodedRun(scripted), first);
    // The scoped run added the pending keyword's topic last.
    EXPECT_TRUE(first.contains(R"("id":"data")"));

    // The real tagger's output is compared only with itself, not with the scripted result, because
    // its word classes may differ from the script.
    LexicalTagger real;
    const QByteArray withReal = encodedRun(real);
    EXPECT_EQ(encodedRun(real), withReal);
}

} // namespace
} // namespace velmora
