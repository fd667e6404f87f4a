/*
 * Exercises what a session store derives from its transcript: the display title, the structured
 * text in "clean.txt", the analysis results, and whether such output may be shown. Each test
 * builds a store in a session directory, calls it, then loads the manifest back or compares file
 * bytes, so the expectations are about what reached the disk. The archive side is played by the
 * shared `records` object: a test sets `records.protection` before a call and reads
 * `records.lastProtectionTitles` after it to learn what was asked. Because that object outlives a
 * single call, a test looping over cases has to reset it.
 */
#include "LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionAnalysisRepositoryError.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"

namespace velmora::test {
namespace {

using Source = LongSessionDisplayTitleSource;

// Shares one start time between the session and the default title computed from it, so a test can
// store exactly the title the session would have been given.
class DerivedOutputTest : public StoreTest {
protected:
    // A session whose transcript is `raw`, titled as given.
    Store titledStore(const std::optional<QString>& title, std::optional<Source> source)
    {
        // The session must be created at `start`: `defaultTitle()` uses the same time, and the two
        // have to agree for the title to count as the session's own default.
        Store store = createdStore(start);
        // EXPECT is used here because the ASSERT macros return without a value and so do not
        // compile in a function that returns a `Store`.
        EXPECT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("今天讨论预算")) }));
        // Writes the fields directly instead of calling `updateDisplayTitle`, which trims the
        // title and stores a source with it. This way a test can also set up a missing source or a
        // title with outer spaces.
        EXPECT_TRUE(store.updateManifest([&](Manifest& manifest) -> Result<Store::ManifestChange> {
            manifest.displayTitle = title;
            manifest.displayTitleSource = source;
            return Store::ManifestChange::write;
        }));
        return store;
    }

    // English is one of the languages whose default titles the store recognises as its own, so a
    // session with this title is open to a generated one.
    QString defaultTitle() const { return LongSessionL10n::defaultLiveTitle(AppLanguage::en, start); }

    QDateTime start = utc(2026, 1, 2, 3);
};

TEST_F(DerivedOutputTest, SettingATitleTrimsCutsAndAlwaysStoresTheSource)
{
    // The clock is moved before the first write, so the `updatedAt` check proves that the time
    // comes from the injected clock.
    Store store = createdStore();
    clock.setWallNow(utc(2026, 1, 2, 5));
    ASSERT_TRUE(store.updateDisplayTitle(QStringLiteral("  周会 \n"), Source::user));
    EXPECT_EQ(loaded(store).displayTitle, QStringLiteral("周会"));
    EXPECT_EQ(loaded(store).updatedAt, utc(2026, 1, 2, 5));

    // The limit is 120 characters: 150 go in and the first 120 are kept.
    ASSERT_TRUE(store.updateDisplayTitle(QString(150, u'题'), Source::system));
    EXPECT_EQ(loaded(store).displayTitle, QString(120, u'题'));

    // A title of nothing but spaces trims to empty and is stored as no title. The source must
    // still become `user`, since that is what tells a title cleared by the user from one never
    // set; the table in the next test relies on it.
    ASSERT_TRUE(store.updateDisplayTitle(QStringLiteral("   "), Source::user));
    EXPECT_EQ(loaded(store).displayTitle, std::nullopt);
    EXPECT_EQ(loaded(store).displayTitleSource, Source::user);
}

TEST_F(DerivedOutputTest, EligibilityProtectionAndActivationTable)
{
    // One row gives the stored title and source, the archive's answer, and the outcome expected
    // from eligibility, protection and activation together.
    struct Case {
        const char* name;
        std::optional<QString> title;
        std::optional<Source> source;
        bool recordProtected;
        bool eligible;
        // The title in effect after activating with the generated title.
        std::optional<QString> effective;
        // A manifest without a source is read as `system`, so a row cannot tell those two apart in
        // this column.
        Source storedSource;
    };
    const QString generated = QStringLiteral("预算评审");
    const QString recordTitle = QStringLiteral("我在记录里改的标题");
    // Eligibility depends on title and source together. The placeholder "未命名 2" is replaceable
    // although its source is `user`, while a missing title with source `user` is not, because the
    // user cleared it. In the last row the title is eligible, but the record's title wins and the
    // manifest keeps its default.
    const Case cases[] = {
        { "meaningful user title", QStringLiteral("季度规划"), Source::user, false, false,
            QStringLiteral("季度规划"), Source::user },
        { "own timestamped default", defaultTitle(), Source::system, false, true, generated, Source::ai },
        { "user title that is a placeholder", QStringLiteral("未命名 2"), Source::user, false, true,
            generated, Source::ai },
        { "no title, system", std::nullopt, Source::system, false, true, generated, Source::ai },
        { "no title, no source", std::nullopt, std::nullopt, false, true, generated, Source::ai },
        { "no title, cleared by the user", std::nullopt, Source::user, false, false, std::nullopt,
            Source::user },
        { "record title set by the user", defaultTitle(), Source::system, true, true, recordTitle,
            Source::system },
    };
    const QUuid run = QUuid::createUuid();
    LongSessionInsightState insights;
    insights.summary = QStringLiteral("要点");
    insights.updatedAt = utc(2026, 1, 2, 5);
    for (const Case& c : cases) {
        Store store = titledStore(c.title, c.source);
        records.protection = c.recordProtected ? LongSessionPortableTitleProtection { true, recordTitle }
                                               : LongSessionPortableTitleProtection {};
        // Without the reset, the titles asked for in an earlier row would still be there, and a
        // row that must not ask the archive would appear to have asked.
        records.lastProtectionTitles.reset();
        const Manifest before = loaded(store);
        EXPECT_EQ(store.isPlaceholderTitleEligibleForAI(before), c.eligible) << c.name;
        // Only an eligible title asks the archive.
        const LongSessionPortableTitleProtection protection = store.portableTitleProtection(before);
        // Protection needs both conditions: a title that is not eligible reports none, whatever
        // the archive would answer.
        EXPECT_EQ(protection.protectsRecordTitle, c.eligible && c.recordProtected) << c.name;
        EXPECT_EQ(records.lastProtectionTitles.has_value(), c.eligible) << c.name;

        // The run is registered as pending first, as activation moves it from pending to active;
        // the checks below expect the one field filled and the other empty.
        ASSERT_TRUE(store.setPendingAnalysisRunID(run)) << c.name;
        // The spaces around the generated title are deliberate: the expected title has none, so
        // activation has to trim it.
        const auto effective = store.activateAnalysisResult(insights, run, QStringLiteral(" 预算评审 "));
        ASSERT_TRUE(effective) << c.name;
        // The returned title is the one in effect, which may differ from the manifest's. With a
        // protected record it is the record's title.
        EXPECT_EQ(*effective, c.effective) << c.name;
        const Manifest after = loaded(store);
        EXPECT_EQ(after.insights, insights) << c.name;
        EXPECT_EQ(after.insightsSourceStale, false) << c.name;
        EXPECT_EQ(after.activeAnalysisRunID, run) << c.name;
        EXPECT_EQ(after.pendingAnalysisRunID, std::nullopt) << c.name;
        EXPECT_EQ(after.displayTitleSource.value_or(Source::system), c.storedSource) << c.name;
        // If the generated title was not taken, the stored title must be exactly what the row
        // started with, including no title at all.
        if (c.storedSource != Source::ai) {
            EXPECT_EQ(after.displayTitle, c.title) << c.name;
        }
    }
}

TEST_F(DerivedOutputTest, AnUntitledSessionOffersEveryTitleItMayHaveWritten)
{
    // With neither title nor source there is nothing specific to look up, so the archive is asked
    // about each automatic title the session could have been saved under.
    Store store = titledStore(std::nullopt, std::nullopt);
    (void)store.portableTitleProtection(loaded(store));
    ASSERT_TRUE(records.lastProtectionTitles);
    const QStringList& titles = *records.lastProtectionTitles;
    // Positions 2, 5 and 8 hold the "new note" label in three languages, three entries apart,
    // which fills 0 to 8. Five fixed placeholders follow from 9 to 13, giving 14. Adding a
    // language or placeholder shifts these indexes.
    ASSERT_EQ(titles.size(), 14);
    EXPECT_EQ(titles[0], LongSessionL10n::defaultLiveTitle(AppLanguage::zhCN, start));
    EXPECT_EQ(titles[1], LongSessionL10n::defaultNeutralSessionTitle(AppLanguage::zhCN, start));
    EXPECT_EQ(titles[2], QStringLiteral("新笔记"));
    EXPECT_EQ(titles[5], QStringLiteral("新筆記"));
    EXPECT_EQ(titles[8], QStringLiteral("New note"));
    EXPECT_EQ(
        titles.mid(9), QStringList({ "未命名笔记", "未命名筆記", "未命名", "Untitled", "Untitled Note" }));

    // A session with a title offers that title alone, trimmed, with the slash inside it left as it
    // is.
    Store titled = titledStore(QStringLiteral(" 录音 1/2 "), Source::system);
    (void)titled.portableTitleProtection(loaded(titled));
    EXPECT_EQ(records.lastProtectionTitles, QStringList { QStringLiteral("录音 1/2") });
}

TEST_F(DerivedOutputTest, AGeneratedTitleIsTakenOnlyForItsOwnTranscript)
{
    // The default title is eligible for replacement, so the refusal below can only come from the
    // digest.
    Store store = titledStore(defaultTitle(), Source::system);
    const auto presented = store.recoverPresentedRaw();
    ASSERT_TRUE(presented);
    // The digest of the presented text identifies the transcript a run worked on; the store
    // compares it with the text presented when the title arrives.
    const QString digest = LongSessionStableSHA256::hexDigest(*presented);

    // The transcript was edited after the run took its snapshot.
    ASSERT_TRUE(store.commitEditedRaw(QStringLiteral("今天讨论预算和人手"), utc(2026, 1, 2, 6), false));
    // Taken after the edit, so the comparisons below cover the title calls alone. Comparing bytes
    // also catches a rewrite that changes no more than `updatedAt`.
    const QByteArray manifestBefore = readBytes(store.manifestURL());
    const auto changed = store.applyGeneratedAnalysisTitle(QStringLiteral("预算评审"), digest);
    ASSERT_FALSE(changed);
    EXPECT_TRUE(changed.error().is(LongSessionAnalysisRepositoryError::activationFailed("原文版本已经变化")));
    EXPECT_EQ(readBytes(store.manifestURL()), manifestBefore);

    // Hashed again after the edit, so from here on the digest matches and the title itself decides
    // the result.
    const QString current = LongSessionStableSHA256::hexDigest(*store.recoverPresentedRaw());
    // A placeholder generated title changes nothing.
    EXPECT_EQ(store.applyGeneratedAnalysisTitle(QStringLiteral("Untitled"), current).value_or(QString()),
        defaultTitle());
    EXPECT_EQ(readBytes(store.manifestURL()), manifestBefore);
    // A protected record title is returned and nothing is written.
    records.protection = { true, QStringLiteral("记录标题") };
    EXPECT_EQ(store.applyGeneratedAnalysisTitle(QStringLiteral("预算评审"), current).value_or(QString()),
        QStringLiteral("记录标题"));
    EXPECT_EQ(readBytes(store.manifestURL()), manifestBefore);

    // Protection is lifted so that the same title, digest and session now lead to a write, which
    // shows that protection alone had held it back.
    records.protection = {};
    EXPECT_EQ(store.applyGeneratedAnalysisTitle(QStringLiteral(" 预算评审 "), current).value_or(QString()),
        QStringLiteral("预算评审"));
    EXPECT_EQ(loaded(store).displayTitleSource, Source::ai);

    // No readable transcript at all.
    Store empty = createdStore();
    // The digest belongs to another session, yet the error is about readability: the missing
    // transcript is reported before any mismatch of digests.
    const auto unreadable = empty.applyGeneratedAnalysisTitle(QStringLiteral("预算评审"), current);
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(
        unreadable.error().is(LongSessionAnalysisRepositoryError::activationFailed("当前原文不可读取")));
}

TEST_F(DerivedOutputTest, StructureResultsWriteCleanTextOrMarkItStale)
{
    Store store = createdStore();
    // The text is stored exactly as given, including the inner and trailing spaces.
    ASSERT_TRUE(store.updateStructure(
        QStringLiteral("## 要点\n 预算 "), QStringLiteral("notes"), QStringLiteral("completed")));
    EXPECT_EQ(readText(store.cleanURL()), QStringLiteral("## 要点\n 预算 "));
    Manifest manifest = loaded(store);
    // Whitespace is not counted: "##", "要点" and "预算" make 2 + 2 + 2 = 6, although the string has
    // 10 characters.
    EXPECT_EQ(manifest.structuredCharacterCount, 6);
    EXPECT_EQ(manifest.structureSourceStale, false);
    EXPECT_EQ(manifest.structureModeID, QStringLiteral("notes"));
    EXPECT_FALSE(store.sourceBoundDerivedOutputMustBeHidden());

    // Two ways to bring no usable result: a status of "failed" with text, and "completed" with
    // blank text. Both keep the earlier "clean.txt" but set the count to 0 and mark it stale,
    // which hides it.
    for (const auto& [text, status] : { std::pair { "新的", "failed" }, std::pair { " \n", "completed" } }) {
        ASSERT_TRUE(store.updateStructure(
            QString::fromUtf8(text), QStringLiteral("notes"), QString::fromUtf8(status)));
        EXPECT_EQ(readText(store.cleanURL()), QStringLiteral("## 要点\n 预算 ")) << status;
        manifest = loaded(store);
        EXPECT_EQ(manifest.structuredCharacterCount, 0) << status;
        EXPECT_EQ(manifest.structureSourceStale, true) << status;
        // The status is stored as reported, so "completed" by itself does not mean that the text
        // is current.
        EXPECT_EQ(manifest.structureStatus, QString::fromUtf8(status));
        EXPECT_TRUE(store.sourceBoundDerivedOutputMustBeHidden());
    }
}

TEST_F(DerivedOutputTest, AFailedCleanTextWriteLeavesTheManifest)
{
    Store store = createdStore();
    const QByteArray before = readBytes(store.manifestURL());
    // A folder in the way of "clean.txt" fails its move into place.
    QDir().mkpath(store.cleanURL() + QStringLiteral("/x"));
    // The manifest must not describe a text that was never stored, so a failure here has to
    // surface before the manifest is touched.
    EXPECT_FALSE(
        store.updateStructure(QStringLiteral("要点"), QStringLiteral("notes"), QStringLiteral("completed")));
    EXPECT_EQ(readBytes(store.manifestURL()), before);
}

TEST_F(DerivedOutputTest, PromotionRefusesABlankStructuredText)
{
    // The session has a transcript, which a blank promotion would otherwise replace with nothing.
    Store store = titledStore(std::nullopt, std::nullopt);
    const auto refused = store.promoteStructuredToRaw(QStringLiteral(" \n "), utc(2026, 1, 2, 6));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(Store::StructurePromotionError::emptyStructuredText));
    const auto promoted = store.promoteStructuredToRaw(QStringLiteral("整理后的原文"), utc(2026, 1, 2, 6));
    ASSERT_TRUE(promoted);
    EXPECT_EQ(readText(store.editedRawURL()), QStringLiteral("整理后的原文"));
}

TEST_F(DerivedOutputTest, RawSnapshotForAnalysisFillsOnlyAnEmptyTranscript)
{
    // An unset optional means the file is not created, which is different from an empty file.
    struct Case {
        const char* name;
        std::optional<QByteArray> raw;
        std::optional<QByteArray> edited;
        QByteArray expectedRaw;
    };
    // A blank "raw.txt" counts as missing and takes the snapshot. Once an edited file exists, even
    // an empty one, the emptiness is the user's choice and the raw file stays as it is.
    const Case cases[] = {
        { "no raw file", std::nullopt, std::nullopt, "快照" },
        { "blank raw file", QByteArray(" \n"), std::nullopt, "快照" },
        { "raw with text", QByteArray("原文"), std::nullopt, "原文" },
        { "empty edited file", QByteArray(""), QByteArray(""), "" },
    };
    for (const Case& c : cases) {
        Store store = createdStore();
        if (c.raw)
            writeBytes(store.rawURL(), *c.raw);
        if (c.edited)
            writeBytes(store.editedRawURL(), *c.edited);
        ASSERT_TRUE(store.ensureNonemptyRawSnapshotForAnalysis(QStringLiteral("快照"))) << c.name;
        EXPECT_EQ(readBytes(store.rawURL()), c.expectedRaw) << c.name;
    }
    // A blank snapshot cannot fill anything, so it is an error and not a silent success.
    const auto blank = createdStore().ensureNonemptyRawSnapshotForAnalysis(QStringLiteral("  "));
    ASSERT_FALSE(blank);
    EXPECT_TRUE(blank.error().is(LongSessionAnalysisRepositoryError::invalidSession()));
}

TEST_F(DerivedOutputTest, DerivedOutputIsHiddenWhileTheSourceIsUnsettled)
{
    Store store = createdStore();
    EXPECT_FALSE(store.sourceBoundDerivedOutputMustBeHidden());

    // The file's presence is enough to hide output: its text has not been installed, so derived
    // texts may belong to an older source.
    writeBytes(store.pendingEditedRawURL(), "编辑中");
    EXPECT_TRUE(store.sourceBoundDerivedOutputMustBeHidden());
    // Each cause is removed before the next is set up, so that each expectation tests one cause.
    ASSERT_TRUE(QFile::remove(store.pendingEditedRawURL()));

    // An unreadable journal says nothing; one installing text hides.
    writeBytes(store.continuationJournalURL(), "{");
    EXPECT_FALSE(store.sourceBoundDerivedOutputMustBeHidden());
    ASSERT_TRUE(QFile::remove(store.continuationJournalURL()));

    ASSERT_TRUE(store.updateManifest([](Manifest& manifest) -> Result<Store::ManifestChange> {
        manifest.insightsSourceStale = true;
        return Store::ManifestChange::write;
    }));
    EXPECT_TRUE(store.sourceBoundDerivedOutputMustBeHidden());

    // Deleting the manifest also deletes the stale flag set above. The output stays hidden because
    // without a manifest nothing shows that it is current.
    ASSERT_TRUE(QFile::remove(store.manifestURL()));
    EXPECT_TRUE(store.sourceBoundDerivedOutputMustBeHidden());
}

TEST_F(DerivedOutputTest, TitleAndStructureWritersKeepEachOthersFields)
{
    Store store = createdStore();
    // Two store objects on one directory take turns writing. Each write has to start from the
    // manifest on disk; with a copy kept in `store`, its last call would erase the structure
    // fields written by `other`.
    Store other = storeAt(store.directory());
    ASSERT_TRUE(store.updateDisplayTitle(QStringLiteral("周会"), Source::user));
    ASSERT_TRUE(
        other.updateStructure(QStringLiteral("要点"), QStringLiteral("notes"), QStringLiteral("completed")));
    ASSERT_TRUE(store.setPendingAnalysisRunID(QUuid::createUuid()));
    const Manifest manifest = loaded(other);
    EXPECT_EQ(manifest.displayTitle, QStringLiteral("周会"));
    EXPECT_EQ(manifest.structureModeID, QStringLiteral("notes"));
    EXPECT_TRUE(manifest.pendingAnalysisRunID);
}

} // namespace
} // namespace velmora::test
