/*
 * Tests a session that records a configuration together with the policy version, lexicon digest
 * and snapshot digest it was made with, and that revises text only while these still hold. A
 * revision takes its snapshot from the cache or reads the lexicon and builds one, and an outdated
 * record gives no result at all. CountingLexicon makes that path visible by counting lexicon
 * reads. The remaining tests cover the cache's replacement and eviction, parallel use, and JSON
 * reading that replaces bad values instead of failing.
 */
#include "VelmoraTrovik/correction/ContextualCorrectionSession.h"

#include "VelmoraTrovik/correction/ContextualASRCorrectionSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace velmora {
namespace {

using Correction = ContextualASRCorrection;
using Session = ContextualCorrectionSession;

const ASRPronunciationLexicon& fixtureLexicon()
{
    static const ASRPronunciationLexicon value(u"VELMORA V EH1 L M AO0 R AH0\nTROVIK T R OW1 V IH0 K\n"_qs);
    return value;
}

// r1 needs "open" before its alias and r2 needs "said" after it, so one snapshot can be checked
// with two unrelated sentences.
Correction::Configuration configuration()
{
    return Correction::Configuration { u"notes"_qs, { { u"Velmora"_qs, {} }, { u"Trovik"_qs, {} } },
        {
            Correction::Rule { u"r1"_qs, u"Velmora"_qs, { u"vel mora"_qs }, u"open"_qs, {}, {}, false, u"user"_qs },
            Correction::Rule { u"r2"_qs, u"Trovik"_qs, { u"tro vick"_qs }, {}, u"said"_qs, {}, false, u"user"_qs },
        } };
}

// A session made the way a creator must make it.
Session sessionFor(const Correction::Configuration& config, const ASRPronunciationLexicon& lexicon)
{
    const auto snapshot = Correction::Snapshot::make(config, lexicon);
    // An empty scope is the one configuration allowed to fail here; the session then carries an
    // empty digest.
    EXPECT_TRUE(snapshot.has_value() || config.scope.isEmpty());
    return Session { config, Correction::policyVersion.toString(), lexicon.digest(),
        snapshot ? snapshot->digest : QString() };
}

const QString text = u"please open vel mora now"_qs;
const QString revised = u"please open Velmora now"_qs;

// Counts how often a revision had to read the lexicon.
struct CountingLexicon {
    const ASRPronunciationLexicon* lexicon = &fixtureLexicon();
    int reads = 0;

    // The returned function points back to this object, which has to outlive it.
    Session::LexiconSource source()
    {
        // Without the written return type the lambda would return a copy of the lexicon instead of
        // a reference to it.
        return [this]() -> const ASRPronunciationLexicon& {
            ++reads;
            return *lexicon;
        };
    }
};

TEST(ContextualCorrectionSessionTest, RevisesThenServesEqualSessionsFromTheCache)
{
    Session::SnapshotCache cache;
    CountingLexicon lexicon;
    const Session session = sessionFor(configuration(), fixtureLexicon());

    const auto first = session.revise(text, lexicon.source(), cache);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->text, revised);
    EXPECT_EQ(first->status, u"evaluated"_qs);
    EXPECT_EQ(first->snapshotDigest, session.digest);
    EXPECT_EQ(lexicon.reads, 1);

    // An equal copy with different text finds the stored snapshot, so the count stays at 1.
    const Session equal = session;
    const auto second = equal.revise(u"tro vick said"_qs, lexicon.source(), cache);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->text, u"Trovik said"_qs);
    EXPECT_EQ(lexicon.reads, 1);
    EXPECT_NE(cache.snapshot(session), nullptr);
}

TEST(ContextualCorrectionSessionTest, RefusesWhenARecordedVersionNoLongerHolds)
{
    struct Case {
        const char* name;
        std::function<void(Session&, CountingLexicon&)> change;
        int readsPerCall; // 0: refused before the lexicon is read
    };
    // A wrong policy is refused before the lexicon is touched; the other mismatches show up only
    // after one read.
    const Case cases[] = {
        { "policy of a lenient read", [](Session& s, CountingLexicon&) { s.policyVersion.clear(); }, 0 },
        { "other policy",
            [](Session& s, CountingLexicon&) { s.policyVersion = u"contextual-asr-offline-v2"_qs; }, 0 },
        { "other lexicon digest", [](Session& s, CountingLexicon&) { s.lexiconDigest = u"0000"_qs; }, 1 },
        { "invalid shared lexicon",
            [](Session& s, CountingLexicon& l) {
                // Static, because the pointer is used after this lambda has returned.
                static const ASRPronunciationLexicon invalid = ASRPronunciationLexicon::unavailable();
                l.lexicon = &invalid;
                // The recorded digest is made to agree, so the refusal has to come from the
                // lexicon being unusable and not from a lexicon digest mismatch.
                s.lexiconDigest = invalid.digest();
            },
            1 },
        { "configuration the builder rejects", [](Session& s, CountingLexicon&) { s.configuration.scope.clear(); },
            1 },
        { "snapshot digest differs", [](Session& s, CountingLexicon&) { s.digest = u"feed"_qs; }, 1 },
        { "configuration changed after the digest was taken",
            [](Session& s, CountingLexicon&) { s.configuration.rules[0].aliases = { u"vel more"_qs }; }, 1 },
    };
    for (const Case& c : cases) {
        Session::SnapshotCache cache;
        CountingLexicon lexicon;
        Session session = sessionFor(configuration(), fixtureLexicon());
        c.change(session, lexicon);
        EXPECT_EQ(session.revise(text, lexicon.source(), cache), std::nullopt) << c.name;
        // Nothing was cached: a second call has to read the lexicon again.
        EXPECT_EQ(session.revise(text, lexicon.source(), cache), std::nullopt) << c.name;
        // Two calls give 0 or 2 reads; a snapshot cached by the first would leave the count at 1.
        EXPECT_EQ(lexicon.reads, 2 * c.readsPerCall) << c.name;
        EXPECT_EQ(cache.snapshot(session), nullptr) << c.name;
    }
}

TEST(ContextualCorrectionSessionTest, EqualDigestFromAnotherAssemblyBuildsItsOwnAndReplacesTheEntry)
{
    Session::SnapshotCache cache;
    CountingLexicon lexicon;
    const Session session = sessionFor(configuration(), fixtureLexicon());
    Correction::Configuration reordered = configuration();
    std::reverse(reordered.terms.begin(), reordered.terms.end());
    std::reverse(reordered.rules.begin(), reordered.rules.end());
    const Session other = sessionFor(reordered, fixtureLexicon());
    // Reordering leaves the digest alone but makes the sessions unequal, so a digest by itself
    // cannot decide whether a cached snapshot fits.
    ASSERT_EQ(other.digest, session.digest);
    ASSERT_NE(other, session);

    ASSERT_TRUE(session.revise(text, lexicon.source(), cache));
    // A lookup also compares the configuration, so the entry with the same digest is a miss here
    // and the next call reads the lexicon a second time.
    EXPECT_EQ(cache.snapshot(other), nullptr);
    const auto result = other.revise(text, lexicon.source(), cache);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, revised);
    EXPECT_EQ(lexicon.reads, 2);
    // The entry now belongs to the other assembly.
    EXPECT_EQ(cache.snapshot(session), nullptr);
    EXPECT_NE(cache.snapshot(other), nullptr);
}

TEST(ContextualCorrectionSessionTest, CacheEvictsTheOldestInsertionBeyondThirtyTwo)
{
    const auto snapshot = std::make_shared<const Correction::Snapshot>(
        *Correction::Snapshot::make(configuration(), fixtureLexicon()));
    auto keyed = [](int i) { return Session { {}, {}, {}, u"digest-"_qs + QString::number(i) }; };
    Session::SnapshotCache cache;
    for (int i = 1; i <= 32; ++i)
        cache.insert(snapshot, keyed(i));
    // Neither a lookup nor a replacement makes the first entry younger.
    EXPECT_NE(cache.snapshot(keyed(1)), nullptr);
    cache.insert(snapshot, keyed(1));
    // The 33rd key pushes out digest-1, which is still the oldest despite its lookup and
    // replacement.
    cache.insert(snapshot, keyed(33));

    EXPECT_EQ(cache.snapshot(keyed(1)), nullptr);
    for (int i = 2; i <= 33; ++i)
        EXPECT_NE(cache.snapshot(keyed(i)), nullptr) << i;
    cache.insert(snapshot, keyed(34));
    EXPECT_EQ(cache.snapshot(keyed(2)), nullptr);
    EXPECT_NE(cache.snapshot(keyed(3)), nullptr);
}

TEST(ContextualCorrectionSessionTest, ConcurrentMissesAllReviseTheSame)
{
    Session::SnapshotCache cache;
    const Session session = sessionFor(configuration(), fixtureLexicon());
    // The counter in CountingLexicon is an unsynchronized int that parallel misses could race on,
    // so this source counts nothing.
    const Session::LexiconSource source = []() -> const ASRPronunciationLexicon& { return fixtureLexicon(); };
    // Sized before the threads start, so each thread can hold a reference to its own element
    // without the vector moving.
    std::vector<std::optional<Correction::Result>> results(6);
    std::vector<std::thread> threads;
    for (auto& slot : results)
        threads.emplace_back([&] { slot = session.revise(text, source, cache); });
    // Joining comes before the checks, so the results are complete when read and no ASSERT can
    // leave while a thread is running.
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->text, revised);
    }
    EXPECT_NE(cache.snapshot(session), nullptr);
}

TEST(ContextualCorrectionSessionTest, JsonRoundTripsAndWritesEveryKey)
{
    const Session session = sessionFor(configuration(), fixtureLexicon());
    const QJsonObject json = session.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical.
    EXPECT_EQ(json.keys(),
        (QStringList { u"configuration"_qs, u"digest"_qs, u"lexiconDigest"_qs, u"policyVersion"_qs }));
    EXPECT_EQ(Session::fromJson(json), session);
    const QByteArray bytes = QJsonDocument(json).toJson();
    EXPECT_EQ(Session::fromJson(QJsonDocument::fromJson(bytes).object()), session);
    // An empty session also survives, with its empty scope kept and not replaced by the fallback
    // used for an unreadable configuration.
    EXPECT_EQ(Session::fromJson(Session {}.toJson()), Session {});
}

TEST(ContextualCorrectionSessionTest, ReadingIsLenientKeyByKeyButNeedsAnObject)
{
    // An unreadable configuration becomes this one, with the scope "invalid" and no terms or
    // rules, and an unreadable string becomes empty. A session read without a policy version is
    // thus one that revise refuses, as the refusal cases above show.
    const Session fallback { Correction::Configuration { u"invalid"_qs, {}, {} }, {}, {}, {} };
    const QJsonObject validConfiguration = configuration().toJson();
    struct Case {
        const char* name;
        QJsonObject json;
        Session expected;
    };
    // Leniency stops at the configuration's edge: one holding only a scope is replaced as a whole,
    // while the digest "abc" beside it is kept.
    const Case cases[] = {
        { "only the policy", QJsonObject { { u"policyVersion"_qs, u"contextual-asr-offline-v1"_qs } },
            Session { fallback.configuration, u"contextual-asr-offline-v1"_qs, {}, {} } },
        { "wrong types",
            QJsonObject { { u"configuration"_qs, u"notes"_qs }, { u"policyVersion"_qs, 1 },
                { u"lexiconDigest"_qs, QJsonArray {} }, { u"digest"_qs, QJsonValue::Null } },
            fallback },
        { "configuration missing a key",
            QJsonObject { { u"configuration"_qs, QJsonObject { { u"scope"_qs, u"notes"_qs } } },
                { u"digest"_qs, u"abc"_qs } },
            Session { fallback.configuration, {}, {}, u"abc"_qs } },
        { "unknown keys ignored",
            QJsonObject { { u"configuration"_qs, validConfiguration }, { u"extra"_qs, true },
                { u"lexiconDigest"_qs, u"lex"_qs } },
            Session { configuration(), {}, u"lex"_qs, {} } },
        { "empty object", QJsonObject {}, fallback },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Session::fromJson(c.json), c.expected) << c.name;

    // The outer value has to be an object; a valid configuration inside an array does not help.
    EXPECT_EQ(Session::fromJson(QJsonArray { validConfiguration }), std::nullopt);
    EXPECT_EQ(Session::fromJson(QJsonValue(u"notes"_qs)), std::nullopt);
}

} // namespace
} // namespace velmora
