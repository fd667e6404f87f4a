// Every road that makes or updates the record of a finished session makes
// its content from the session's store: from one store state they agree to
// the byte, whoever asks.

#include "VelmoraTrovik/longsessionflow/UnusedRecordPublishers.h"
#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"

#include "VelmoraTrovik/app/LongSessionRecordArchiveHooks.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using recordarchivetest::card;

// Builds finished sessions through the store and sends them down one road at a time. The `via...`
// helpers return the content a road hands over, taken from the queued candidate, a scripted
// publisher or an archive hook. They leave the session's mapping in its place, so one can follow
// another on the same session and their results can be compared.
class FinishedRecordRoadsTest : public SubmitterTest {
protected:
    enum class Kind { live, import };

    static LongSessionInsightState finalInsights()
    {
        LongSessionInsightState state;
        state.items = { card(1, u"Rolling point"_qs) };
        // The final items differ from the rolling one above, so a road that took the wrong list
        // shows up in a comparison.
        state.finalItems = QList<LongSessionInsightItem> { card(1, u"Ship on Friday"_qs, u"Alex owns it."_qs),
            card(2, u"Budget stays"_qs) };
        state.summary = u"We agreed on the plan."_qs;
        state.updatedAt = utc(2026, 3, 7, 10);
        return state;
    }

    // A session closed by the store's own writes, as the drain or an
    // import's finalization leaves it, filed under `folder`.
    QString finishedSession(Kind kind, const std::optional<QString>& folder, bool titled = true)
    {
        // A random name keeps the sessions of one test apart; the first test makes two under the
        // same base.
        const QString directory = sessionNamed(UuidText::format(QUuid::createUuid()), folder);
        const Store store = storeAt(directory);
        // The kinds differ in the manifest: an import gets a source duration, a live session an
        // audio source.
        if (kind == Kind::import) {
            auto manifest = store.load();
            EXPECT_TRUE(manifest);
            manifest->sourceDurationSeconds = 1200;
            EXPECT_TRUE(store.writeManifest(*manifest));
        } else {
            auto manifest = store.load();
            EXPECT_TRUE(manifest);
            manifest->liveAudioSourceRaw = u"microphone"_qs;
            EXPECT_TRUE(store.writeManifest(*manifest));
        }
        const QList<Segment> segments { segment(0, u"Hello everyone,"_qs), segment(1, u"let us start."_qs) };
        EXPECT_TRUE(store.upsertSegments(segments));
        // Only an import has its raw text rebuilt here; a live session keeps what the other store
        // writes leave.
        if (kind == Kind::import) {
            EXPECT_TRUE(store.rebuildRawFromSegments(segments));
        }
        EXPECT_TRUE(store.markTerminal(utc(2026, 3, 7, 10), 1200, 24, u"complete"_qs));
        if (titled) {
            // Loaded afresh, so that the title is added to what the store holds after
            // `markTerminal`. Writing back the copy from before it could undo what closing the
            // session stored.
            auto manifest = store.load();
            EXPECT_TRUE(manifest);
            manifest->displayTitle = u"Planning"_qs;
            EXPECT_TRUE(store.writeManifest(*manifest));
        }
        return directory;
    }

    // What the analysis adds later: the final insights, the overview and
    // the clean-up.
    void completeDerivedContent(const QString& directory)
    {
        const Store store = storeAt(directory);
        auto manifest = store.load();
        ASSERT_TRUE(manifest);
        manifest->insights = finalInsights();
        ASSERT_TRUE(store.writeManifest(*manifest));
        // The draft text is a file of its own, written apart from the manifest that holds the
        // insights and the summary.
        writeText(store.cleanURL(), u"Clean words."_qs);
    }

    // A submitter over an empty journal, so no road sees what another queued.
    Submitter& freshSubmitter(Submitter::Publisher publish)
    {
        // The old submitter goes before its journal directory is removed, so it is no longer there
        // to use it.
        submitter.reset();
        EXPECT_TRUE(QDir(journalDirectory()).removeRecursively());
        return make(std::move(publish));
    }

    // Language and preferred languages are fixed, so the finish and the leave differ only in their
    // boundary.
    Submitter::SessionHandOff handOff(const QString& directory, Boundary boundary) const
    {
        return { .sessionDirectory = directory,
            .boundary = boundary,
            .language = LongSessionRecordLanguage(AppLanguage::en),
            .preferredLanguages = { u"en-US"_qs } };
    }

    // Two things can be missing: the result may be an error, or a success with nothing queued.
    // Both are recorded as failures, and a content with only its language set is returned, so the
    // caller can go on comparing without reading an absent value.
    static Content contentOf(const Result<std::optional<Candidate>>& queued)
    {
        // `error()` may be read only when there is no value, hence the condition around the
        // message.
        EXPECT_TRUE(queued) << (queued ? "" : queued.error().message(AppLanguage::en).toStdString());
        EXPECT_TRUE(queued && *queued);
        return queued && *queued ? (*queued)->content
                                 : Content { { .language = LongSessionRecordLanguage(AppLanguage::en) } };
    }

    // The call itself returns the queued candidate, so the content can be read without waiting for
    // the publisher.
    Content viaFinish(const QString& directory)
    {
        Submitter& s = freshSubmitter(publisher.publisher());
        return contentOf(s.enqueueSession(handOff(directory, Boundary::sourceFinalized)));
    }
    Content viaAwaitedFinish(const QString& directory)
    {
        Submitter& s = freshSubmitter(publisher.publisher());
        // `waitFor` runs an event loop until the coroutine is done, which lets the asynchronous
        // road return its content like the plain one.
        return contentOf(
            QCoro::waitFor(s.enqueueSessionAsync(handOff(directory, Boundary::sourceFinalized))));
    }
    Content viaLeave(const QString& directory)
    {
        Submitter& s = freshSubmitter(publisher.publisher());
        return contentOf(s.enqueueSession(handOff(directory, Boundary::leaveDocument)));
    }
    // Takes the bare directory instead of a hand-off, with the same language and preferred
    // languages as the other roads.
    Content viaDerived(const QString& directory)
    {
        Submitter& s = freshSubmitter(publisher.publisher());
        return contentOf(
            s.enqueueDerivedUpdate(directory, std::nullopt, std::nullopt, AppLanguage::en, { u"en-US"_qs }));
    }
    Content viaBackfill(const QString& directory)
    {
        ScriptedPublisher scan;
        Submitter& s = freshSubmitter(scan.publisher());
        // At least one, not exactly one: the scan covers the whole base directory, where the first
        // test has two sessions by its second round. The loop below picks out the one asked for.
        EXPECT_GE(s.enqueueUnarchivedDerivedUpdatesIfNeeded(
                      base(), std::nullopt, std::nullopt, AppLanguage::en, { u"en-US"_qs }),
            1);
        // The scan returns only a count, so the content is read from what the publisher received,
        // once all queued work is done.
        s.waitUntilIdle();
        for (const Candidate& attempt : scan.attempts()) {
            if (attempt.content.sessionDirectory == directory)
                return attempt.content;
        }
        ADD_FAILURE() << "the start-up scan did not queue the session";
        return Content { { .language = LongSessionRecordLanguage(AppLanguage::en) } };
    }

    // The records' start-up backfill, as it meets the session before its
    // first record was written: its mapping is set aside meanwhile.
    Content viaMissingRecordBackfill(const QString& directory)
    {
        ScriptedPublisher backfill;
        Submitter& s = freshSubmitter(backfill.publisher());
        const QString mapping = QDir(directory).filePath(Archive::stateFileName());
        const QString aside = mapping + u".aside"_qs;
        // The session must already have a mapping, or this rename fails. With the file out of the
        // way the session looks as if no record had been written for it.
        EXPECT_TRUE(QFile::rename(mapping, aside));
        // The attempts are read below without a wait, so this road counts on the session having
        // been handed over by the time the call returns.
        EXPECT_GE(s.enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }), 1);
        // Put back before the attempts are searched, so the next road finds the mapping again
        // whether or not this one handed the session over.
        EXPECT_TRUE(QFile::rename(aside, mapping));
        for (const Candidate& attempt : backfill.attempts()) {
            if (attempt.content.sessionDirectory == directory)
                return attempt.content;
        }
        ADD_FAILURE() << "the backfill did not hand the session over";
        return Content { { .language = LongSessionRecordLanguage(AppLanguage::en) } };
    }

    // The history's move into the record folder `destination`, as it meets
    // the session before its first record was written (its link set aside
    // meanwhile): what it hands the archive, through the application's
    // archive hooks.
    LongSessionRecordContent viaHistoryMove(const QString& directory, const QString& destination)
    {
        // Declared before the hooks, whose callback refers to it, so that it outlives them.
        std::vector<LongSessionArchiveHooks::ArchiveWrite> handed;
        LongSessionRecordArchiveHooks hooks { files, base(), unusedDerivedPublisher(), unusedFinishedPublisher(),
            [&](const LongSessionArchiveHooks::ArchiveWrite& write) -> Result<void> {
                // The write is noted and answered with success, but no record is written here; the
                // move carries on as if the archive had taken it.
                handed.push_back(write);
                return {};
            },
            folders() };
        const QString mapping = QDir(directory).filePath(Archive::stateFileName());
        const QString aside = mapping + u".aside"_qs;
        EXPECT_TRUE(QFile::rename(mapping, aside));
        const Result<void> moved = LongSessionStoredSessions::moveHistoricalSessionFiles(hooks, environment,
            { .sessionDirectories = { directory },
                .destination = destination,
                .archiveBaseDirectory = std::nullopt,
                .sessionsBaseDirectory = base(),
                .language = AppLanguage::en,
                .preferredLanguages = { u"en-US"_qs } });
        EXPECT_TRUE(QFile::rename(aside, mapping));
        EXPECT_TRUE(moved) << (moved ? "" : moved.error().message(AppLanguage::en).toStdString());
        // Exactly one write is expected for the one session passed in. The early return also keeps
        // `front()` from being called on an empty vector.
        if (handed.size() != 1) {
            ADD_FAILURE() << "the move handed " << handed.size() << " records to the archive";
            return { .language = LongSessionRecordLanguage(AppLanguage::en) };
        }
        EXPECT_EQ(handed.front().sessionDirectory, directory);
        // Only the record content of the write is returned; its directory has just been checked
        // and is not part of later comparisons.
        return handed.front();
    }

    // Renders a content to bytes, so that two roads can be compared to the byte. The folder name
    // is not passed on: contents that differ only in their folder give the same document.
    static QByteArray documentOf(const LongSessionRecordContent& content)
    {
        return LongSessionMarkdownExporter::document(content.title, content.overview, content.insights,
            content.structuredText, content.rawText, content.language)
            .toUtf8();
    }

    // Empty when the session has no archive state, so callers check the path before they rely on
    // it.
    static QString recordFileOf(const QString& directory)
    {
        const auto state = Archive::loadState(directory);
        return state ? state->filePath : QString();
    }
};

TEST_F(FinishedRecordRoadsTest, EveryRoadMakesTheSameContentFromOneStoreState)
{
    ASSERT_TRUE(QDir().mkpath(inRoot(u"Projects"_qs)));
    for (const Kind kind : { Kind::live, Kind::import }) {
        SCOPED_TRACE(kind == Kind::live ? "a live session" : "an import");
        const QString directory = finishedSession(kind, u"Projects"_qs);
        // Its record as the finish wrote it, before the analysis was done:
        // the start-up scan looks for records that lack their insights.
        Submitter& writer = freshSubmitter(Submitter::Publisher {});
        ASSERT_TRUE(contentOf(writer.enqueueSession(handOff(directory, Boundary::sourceFinalized)))
                        .insights.isEmpty());
        // With an empty publisher the submitter writes through the archive, so after this wait the
        // session has a record file and the mapping that two of the roads set aside.
        writer.waitUntilIdle();
        const QString record = recordFileOf(directory);
        ASSERT_FALSE(record.isEmpty());
        EXPECT_TRUE(record.startsWith(inRoot(u"Projects/"_qs))) << record.toStdString();
        // This is the test's last change to the session's content; each road below starts from
        // this state.
        completeDerivedContent(directory);

        const Content finish = viaFinish(directory);
        // The finish is checked against literal values first. Comparing the roads only with one
        // another would let them agree on the same wrong content.
        EXPECT_EQ(finish.title, u"Planning"_qs);
        EXPECT_EQ(finish.overview, u"We agreed on the plan."_qs);
        EXPECT_EQ(finish.insights, *finalInsights().finalItems);
        EXPECT_EQ(finish.structuredText, u"Clean words."_qs);
        EXPECT_EQ(finish.configuredFolderName, u"Projects"_qs);
        EXPECT_FALSE(finish.rawText.trimmed().isEmpty());
        const QString body = LongSessionMarkdownExporter::document(finish.title, finish.overview,
            finish.insights, finish.structuredText, finish.rawText, finish.language);
        // The roads run while this array is being built, in the order written, since braces fix
        // the order of evaluation. The loop after it only compares, so a failure inside a `via...`
        // helper is reported without the name of its road.
        const struct {
            const char* road;
            Content content;
        } roads[] = {
            { "the awaited finish", viaAwaitedFinish(directory) },
            { "leaving the record", viaLeave(directory) },
            { "a derived update", viaDerived(directory) },
            { "the start-up scan of records lacking insights", viaBackfill(directory) },
            { "the start-up backfill of missing records", viaMissingRecordBackfill(directory) },
        };
        for (const auto& road : roads) {
            SCOPED_TRACE(road.road);
            EXPECT_EQ(road.content, finish);
            EXPECT_EQ(Submitter::contentHash(road.content), Submitter::contentHash(finish));
            EXPECT_EQ(documentOf(road.content), body.toUtf8());
        }

        // The history's move writes the record itself, into the folder the
        // person chose instead of the one the session is filed under.
        SCOPED_TRACE("the history's move into a record folder");
        LongSessionRecordContent moved = viaHistoryMove(directory, u"Clients"_qs);
        EXPECT_EQ(moved.configuredFolderName, u"Clients"_qs);
        // The folder is the one field allowed to differ, `Clients` against `Projects`. Once
        // checked, it is made equal so that the rest can be compared as a whole.
        moved.configuredFolderName = finish.configuredFolderName;
        // The cast narrows the finish to the part it has in common with what the move returns.
        EXPECT_EQ(moved, static_cast<const LongSessionRecordContent&>(finish));
        EXPECT_EQ(documentOf(moved), body.toUtf8());
    }
}

// Final insights that came back empty and a draft gone stale: the history's
// move leaves both out, as every other road does, instead of falling back
// to the rolling insights and the stale draft.
TEST_F(FinishedRecordRoadsTest, TheHistoryMoveLeavesOutEmptyFinalInsightsAndAStaleDraftLikeTheOtherRoads)
{
    const QString directory = finishedSession(Kind::live, std::nullopt);
    Submitter& writer = freshSubmitter(Submitter::Publisher {});
    // This record is written while the store has no insights and no draft yet, so it shows none
    // that a road would have to keep. It also gives `viaHistoryMove` the mapping it sets aside.
    ASSERT_TRUE(writer.enqueueSession(handOff(directory, Boundary::sourceFinalized)));
    writer.waitUntilIdle();
    const Store store = storeAt(directory);
    auto manifest = store.load();
    ASSERT_TRUE(manifest);
    LongSessionInsightState insights = finalInsights();
    // The optional is set but its list is empty. The rolling item is still in `items`, so a
    // fallback to it would show up as one insight.
    insights.finalItems = QList<LongSessionInsightItem> {};
    manifest->insights = insights;
    // The clean text is written below all the same; this flag alone has to keep it out of the
    // record.
    manifest->structureSourceStale = true;
    ASSERT_TRUE(store.writeManifest(*manifest));
    writeText(store.cleanURL(), u"Clean words of an earlier transcript."_qs);

    const Content finish = viaFinish(directory);
    EXPECT_TRUE(finish.insights.isEmpty());
    EXPECT_TRUE(finish.structuredText.isEmpty()) << finish.structuredText.toStdString();
    LongSessionRecordContent moved = viaHistoryMove(directory, u"Clients"_qs);
    moved.configuredFolderName = finish.configuredFolderName;
    EXPECT_EQ(moved, static_cast<const LongSessionRecordContent&>(finish));
    EXPECT_EQ(documentOf(moved), documentOf(finish));
}

// An edit of the transcript leaves the summary, the insights and the draft
// stale in the session's files; the record still shows them, and no road
// takes them out of it. A draft saved blank was taken out by the person.
TEST_F(FinishedRecordRoadsTest, WhatTheRecordShowsAndTheStoreNoLongerHoldsStaysOnEveryRoad)
{
    const QString directory = finishedSession(Kind::live, std::nullopt);
    // Done before the record is written, the other way round from the first test, so that the
    // record shows the summary, the insights and the draft.
    completeDerivedContent(directory);
    Submitter& writer = freshSubmitter(Submitter::Publisher {});
    ASSERT_TRUE(
        contentOf(writer.enqueueSession(handOff(directory, Boundary::sourceFinalized))).overview.has_value());
    writer.waitUntilIdle();
    const Store store = storeAt(directory);
    const QString edited = u"Hello everyone, let us begin."_qs;
    ASSERT_TRUE(store.commitEditedRaw(edited, utc(2026, 3, 7, 11), false));
    const auto stale = store.load();
    ASSERT_TRUE(stale);
    // Both flags are the starting point of this test, so they are asserted; `value_or(false)`
    // makes an absent flag fail as well.
    ASSERT_TRUE(stale->insightsSourceStale.value_or(false));
    ASSERT_TRUE(stale->structureSourceStale.value_or(false));

    const Content finish = viaFinish(directory);
    EXPECT_EQ(finish.overview, u"We agreed on the plan."_qs);
    // Collected in order and compared as one list, so a missing, added or moved insight fails.
    QStringList points;
    for (const LongSessionInsightItem& item : finish.insights)
        points << item.point;
    EXPECT_EQ(points, (QStringList { u"Ship on Friday"_qs, u"Budget stays"_qs }));
    EXPECT_EQ(finish.structuredText, u"Clean words."_qs);
    // The transcript is the part that does follow the store: it has the edited words while the
    // rest comes from before the edit.
    EXPECT_EQ(finish.rawText.trimmed(), edited);
    const struct {
        const char* road;
        Content content;
    } roads[] = {
        { "leaving the record", viaLeave(directory) },
        { "a derived update", viaDerived(directory) },
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        EXPECT_EQ(road.content, finish);
    }

    // Written through the archive, the record keeps them beside the edit.
    Submitter& leave = freshSubmitter(Submitter::Publisher {});
    // Same boundary as `viaLeave`, but with an empty publisher, so the record file is really
    // written again and can be read back.
    ASSERT_TRUE(leave.enqueueSession(handOff(directory, Boundary::leaveDocument)));
    leave.waitUntilIdle();
    const QString kept = recordText(recordFileOf(directory));
    // Summary and draft are looked for together with their headings, which shows that the words
    // stand in the right section and not just somewhere in the file.
    for (const QString& words : { u"## Summary\n\nWe agreed on the plan."_qs, u"Ship on Friday"_qs,
             u"Budget stays"_qs, u"## Draft\n\nClean words."_qs, edited })
        EXPECT_TRUE(kept.contains(words)) << words.toStdString() << "\n" << kept.toStdString();

    // An empty draft saved as completed is a choice, not a stale text, so it replaces the `Clean
    // words.` of the record. The summary is still merely stale and stays.
    ASSERT_TRUE(store.updateStructure(QString(), u"clean"_qs, u"completed"_qs));
    const Content blankDraft = viaLeave(directory);
    EXPECT_TRUE(blankDraft.structuredText.isEmpty()) << blankDraft.structuredText.toStdString();
    EXPECT_EQ(blankDraft.overview, u"We agreed on the plan."_qs);
}

TEST_F(FinishedRecordRoadsTest, AnEnglishRecordHasEnglishHeadingsWithEveryOptionalCollaboratorAbsent)
{
    const QString directory = finishedSession(Kind::live, std::nullopt, false);
    completeDerivedContent(directory);
    submitter.reset();
    // Built without `make()`: only the journal directory, the clock and the archive are given, and
    // the other members keep their defaults. With no publisher among them, the record goes through
    // the archive.
    submitter = std::make_unique<Submitter>(Submitter::Environment { journalDirectory(), clock, *records });
    const auto queued = submitter->enqueueSession(handOff(directory, Boundary::sourceFinalized));
    ASSERT_TRUE(queued && *queued) << (queued ? "nothing queued"
                                              : queued.error().message(AppLanguage::en).toStdString());
    submitter->waitUntilIdle();
    const QString record = recordText(recordFileOf(directory));
    ASSERT_FALSE(record.isEmpty());
    // The session was left untitled, so the record falls back to the neutral title. It is made
    // from 9 o'clock, not from the 10 o'clock at which the session was closed.
    const QString title = LongSessionL10n::defaultNeutralSessionTitle(AppLanguage::en, utc(2026, 3, 7, 9));
    EXPECT_TRUE(record.startsWith(u"# "_qs + title + u"\n"_qs)) << record.toStdString();
    // The line break on each side makes the heading a whole line, so a longer heading that merely
    // contains the word does not pass.
    for (const QString& heading :
        { u"## Summary"_qs, u"## Insights"_qs, u"## Draft"_qs, u"## Transcript"_qs })
        EXPECT_TRUE(record.contains(u'\n' + heading + u'\n')) << heading.toStdString();
    // Chinese words, in simplified and traditional form where the two differ; none of them may
    // turn up in an English record.
    for (const QString& word : { u"总览"_qs, u"總覽"_qs, u"观点"_qs, u"觀點"_qs, u"整理稿"_qs, u"原文"_qs })
        EXPECT_FALSE(record.contains(word)) << word.toStdString();
}

} // namespace
} // namespace velmora::test
