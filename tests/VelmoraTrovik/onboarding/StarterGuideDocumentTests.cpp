/*
 * Checks the starter guide's built-in texts, the way it is seeded to disk, and the test that tells
 * an untouched guide from one the user has changed. Expected bodies come from golden files, and
 * character counts from a helper of this file, so the application's code is not measured against
 * itself. Seeding does nothing when something already has the guide's name, so the seeding tests
 * clear base() before each round. One test seeds in a child process that is killed part-way, to
 * show that no half-written guide is ever left under the final name.
 */
#include "VelmoraTrovik/onboarding/StarterGuideTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <functional>

namespace velmora::test {
namespace {

using Guide = StarterGuideDocument;

// Code points that are neither white space nor line breaks, counted here
// without the application's own helper.
qint64 visibleCodePoints(const QString& text)
{
    // Converting to UCS-4 makes a character outside the basic plane count once instead of as two
    // surrogates. "# 个人" followed by a line break counts 3: the hash sign and two characters.
    qint64 count = 0;
    for (const char32_t c : text.toUcs4()) {
        if (!QChar::isSpace(c))
            ++count;
    }
    return count;
}

Manifest manifestIn(const QString& folder)
{
    // A manifest that cannot be decoded is reported here and replaced by an empty one, so the
    // caller's comparisons fail normally instead of reading a missing value.
    const auto decoded = Manifest::decode(readBytes(folder + QStringLiteral("/manifest.json")));
    EXPECT_TRUE(decoded);
    return decoded.value_or(Manifest {});
}

TEST(StarterGuideTexts, EachBodyIsItsGoldenFileWithFivePicturesInSectionOrder)
{
    // The order matters: it is the order in which the pictures have to appear in the body.
    const QStringList kinds { QStringLiteral("short-dictation"), QStringLiteral("long-recording"),
        QStringLiteral("import-file"), QStringLiteral("notes-and-formats"), QStringLiteral("idea-network") };
    const QRegularExpression picture(QStringLiteral(R"(!\[[^\]]+\]\((velmora-guide://[^)]*)\))"));
    for (const AppLanguage language : kGuideLanguages) {
        const QString code = Guide::languageCode(language);
        SCOPED_TRACE(code.toStdString());
        const QString body = Guide::markdownBody(language);
        EXPECT_EQ(body, goldenGuideBody(language));
        EXPECT_FALSE(body.endsWith(u'\n'));
        EXPECT_TRUE(body.startsWith(QStringLiteral("# ") + Guide::displayTitle(language) + u'\n'));
        QStringList addresses;
        for (const QRegularExpressionMatch& match : picture.globalMatch(body))
            addresses.append(match.captured(1));
        QStringList expected;
        for (const QString& kind : kinds)
            expected.append(QStringLiteral("velmora-guide://") + kind + u'/' + code);
        // Comparing whole lists catches a missing, repeated, extra or misplaced picture at once.
        EXPECT_EQ(addresses, expected);
        // The other platform's keys and versions are not named.
        for (const char* foreign : { "macOS", "⌘", "`Fn`" })
            EXPECT_FALSE(body.contains(QString::fromUtf8(foreign))) << foreign;
        EXPECT_EQ(body.count(QStringLiteral("`Right Ctrl`")), 2);
    }
    const QString english = Guide::markdownBody(AppLanguage::en);
    // Asks for the curved apostrophe U+2019; a straight one in the text would not match.
    EXPECT_TRUE(english.contains(QString::fromUtf8("you\u2019re")));
    EXPECT_TRUE(english.contains(QString::fromUtf8("can\u2019t")));
    // QUuid writes lower-case digits, hence the conversion before comparing.
    EXPECT_EQ(Guide::sessionUUID().toString(QUuid::WithoutBraces).toUpper(),
        QStringLiteral("00000000-0000-4000-8000-56454C4D4F31"));
}

TEST_F(StarterGuideTest, ASeedWritesTheGuideAsAFinishedManualNote)
{
    struct Case {
        AppLanguage language;
        const char* personal;
    };
    const Case cases[]
        = { { AppLanguage::zhCN, "个人" }, { AppLanguage::zhTW, "個人" }, { AppLanguage::en, "Personal" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.personal);
        // The sessions folder itself is made by the seed.
        QDir(base()).removeRecursively();
        // Moves the clock on in every round, so a time left from the previous language cannot
        // equal this round's `now`.
        clock.advance(std::chrono::seconds(61));
        const QDateTime now = clock.wallNow();
        const QString personal = QString::fromUtf8(c.personal);
        const Result<bool> seeded = seed(c.language, personal);
        ASSERT_TRUE(seeded) << seeded.error().message(AppLanguage::en).toStdString();
        EXPECT_TRUE(*seeded);
        // The guide's folder has to be the only entry, so a working folder left behind by the seed
        // would fail here.
        EXPECT_EQ(entriesOf(base()), QStringList { LongSessionRecordArchive::starterGuideSessionID() });
        EXPECT_EQ(entriesOf(guideFolder()),
            (QStringList { u"manifest.json"_qs, u"raw.edited.txt"_qs, u"raw.txt"_qs }));
        const QString body = goldenGuideBody(c.language);
        // The raw and the edited text start out identical, byte for byte.
        EXPECT_EQ(readBytes(guideFolder() + u"/raw.txt"_qs), body.toUtf8());
        EXPECT_EQ(readBytes(guideFolder() + u"/raw.edited.txt"_qs), body.toUtf8());

        const Manifest m = manifestIn(guideFolder());
        EXPECT_EQ(m.sessionID, Guide::sessionUUID());
        EXPECT_EQ(m.recordFolderName, personal);
        EXPECT_EQ(m.isManualNote, true);
        // All four times equal the clock reading taken before the seed, as for a note that was
        // started and finished in one moment.
        EXPECT_EQ(m.startedAt, now);
        EXPECT_EQ(m.updatedAt, now);
        EXPECT_EQ(m.endedAt, now);
        EXPECT_EQ(m.rawEditedAt, now);
        EXPECT_TRUE(m.segments.isEmpty());
        // Absent, not merely empty: a later test sets an empty list here and expects the guide to
        // count as changed.
        EXPECT_FALSE(m.recordingBatches);
        EXPECT_TRUE(m.terminal);
        EXPECT_EQ(m.durationSeconds, 0.0);
        EXPECT_EQ(m.rawCharacterCount, visibleCodePoints(body));
        EXPECT_EQ(m.structuredCharacterCount, 0);
        EXPECT_EQ(m.displayTitle, Guide::displayTitle(c.language));
        EXPECT_EQ(m.displayTitleSource, LongSessionDisplayTitleSource::user);
        EXPECT_EQ(m.previewText, Guide::previewText(c.language));
        EXPECT_EQ(m.transcriptionStatus, u"complete"_qs);
        EXPECT_FALSE(m.insights);
        // The stored JSON is read directly as well, because a decoded manifest cannot show whether
        // an unset field was left out of the file or written as null.
        const QJsonObject stored
            = QJsonDocument::fromJson(readBytes(guideFolder() + u"/manifest.json"_qs)).object();
        EXPECT_EQ(stored.value(u"displayTitleSource"_qs).toString(), u"user"_qs);
        EXPECT_FALSE(stored.contains(u"insights"_qs));
        EXPECT_FALSE(stored.contains(u"recordingBatches"_qs));

        EXPECT_TRUE(untouched(guideFolder()));
        // Once there, the guide is never written again.
        EXPECT_EQ(seed(AppLanguage::en), false);
        // The second seed asked for English, so in the two Chinese rounds an overwrite would show
        // up as a different body.
        EXPECT_EQ(readBytes(guideFolder() + u"/raw.txt"_qs), body.toUtf8());
    }
}

TEST_F(StarterGuideTest, AnythingUnderTheGuideNameIsLeftAlone)
{
    struct Case {
        const char* name;
        std::function<void()> make;
        // What the guide's folder has to contain afterwards; empty for the plain file too, which
        // has no entries to list.
        QStringList entries;
    };
    // Three things can occupy the name: a folder with other content, an empty folder and a plain
    // file. The plain file has to stay last, because the check after the loop reads what that
    // round leaves behind.
    const Case cases[] = {
        { "an edited guide folder", [this] { writeBytes(guideFolder() + u"/raw.txt"_qs, "my own notes"); },
            { u"raw.txt"_qs } },
        { "an empty folder", [this] { ASSERT_TRUE(QDir().mkpath(guideFolder())); }, {} },
        { "a file", [this] { writeBytes(guideFolder(), "not a folder"); }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(base()).removeRecursively();
        c.make();
        // Read after the case is set up and before the seed, so the later comparison shows whether
        // the seed touched it.
        const QByteArray before = readBytes(guideFolder() + u"/raw.txt"_qs);
        const Result<bool> seeded = seed(AppLanguage::en);
        ASSERT_TRUE(seeded);
        // Declining to seed is a success with the value false, not an error.
        EXPECT_FALSE(*seeded);
        EXPECT_EQ(entriesOf(base()), QStringList { LongSessionRecordArchive::starterGuideSessionID() });
        EXPECT_EQ(entriesOf(guideFolder()), c.entries);
        EXPECT_EQ(readBytes(guideFolder() + u"/raw.txt"_qs), before);
    }
    EXPECT_EQ(readBytes(guideFolder()), QByteArray("not a folder"));
}

// The child seeds with the store's fault hook counting file steps and
// kills itself at the given one.
QProcess::ExitStatus seedInChildKilledAt(const QString& sessions, int step, QString* output)
{
    QProcess child;
    // The step number goes to the child as text. A separate process is needed because the kill has
    // to end the program abruptly, with no destructor or clean-up run.
    child.start(
        QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/seed_starter_guide"), { sessions, QString::number(step) });
    EXPECT_TRUE(child.waitForFinished(60'000));
    *output = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError()).trimmed();
    // CrashExit when the child was killed, NormalExit when it ran to its end.
    return child.exitStatus();
}

TEST_F(StarterGuideTest, ASeedKilledAtAnyStepLeavesNoGuideAndTheNextSeedWritesAWholeOne)
{
    int killed = 0;
    // The number of steps is not fixed here: the loop stops at the first step the child survives,
    // and 200 merely bounds it. If a seed took 8 steps, rounds 1 to 8 would be killed and round 9
    // would end normally, leaving `killed` at 8.
    for (int step = 1; step < 200; ++step) {
        SCOPED_TRACE(step);
        QDir(base()).removeRecursively();
        QString output;
        const QProcess::ExitStatus status = seedInChildKilledAt(base(), step, &output);
        if (status == QProcess::NormalExit) {
            // Past the seed's last step: the child wrote the whole guide.
            EXPECT_EQ(output, u"seeded"_qs);
            EXPECT_TRUE(untouched(guideFolder()));
            break;
        }
        ++killed;
        // At no step may the final folder exist yet, so the guide has to be completed elsewhere
        // and appear under its name as a whole.
        EXPECT_FALSE(QFileInfo::exists(guideFolder())) << "killed at step " << step;
        EXPECT_FALSE(untouched(guideFolder()));

        // Seeds again in this process over whatever the killed child left, without clearing the
        // folder first.
        seedOrFail(AppLanguage::en);
        EXPECT_EQ(entriesOf(base()), QStringList { LongSessionRecordArchive::starterGuideSessionID() })
            << "the leftover is removed";
        EXPECT_EQ(
            readBytes(guideFolder() + u"/raw.edited.txt"_qs), goldenGuideBody(AppLanguage::en).toUtf8());
        EXPECT_TRUE(untouched(guideFolder()));
    }
    // Without this, a child that was never killed would end the loop in round 1 and the test would
    // pass having tried nothing.
    EXPECT_GT(killed, 3) << "the seed has several file steps to be killed at";
}

TEST_F(StarterGuideTest, OnlyTheGuideAsSeededCountsAsUntouched)
{
    // Changes one thing in the decoded manifest and stores it again through the store, so the file
    // stays valid and the change alone decides the answer.
    const auto rewrite = [this](const std::function<void(Manifest&)>& change) {
        Manifest m = manifestIn(guideFolder());
        change(m);
        ASSERT_TRUE(storeAt(guideFolder()).writeManifest(m));
    };
    // Writes both text files, so the answer depends on the new text and not on a difference
    // between the two.
    const auto writeText = [this](const QByteArray& bytes) {
        writeBytes(guideFolder() + u"/raw.edited.txt"_qs, bytes);
        writeBytes(guideFolder() + u"/raw.txt"_qs, bytes);
    };
    const auto bodyBytes = [](AppLanguage language) { return Guide::markdownBody(language).toUtf8(); };
    struct Case {
        const char* name;
        AppLanguage seededIn;
        std::function<void()> change;
        bool untouched;
        // Asked of a folder renamed in lower case.
        bool lowerCaseName = false;
        // The interface language while the guide is being judged, set separately from the one it
        // was seeded in.
        AppLanguage readWith = AppLanguage::en;
    };
    // The rules these cases fix: the text may be any of the built-in bodies, whatever language was
    // seeded; CRLF and white space around the text are forgiven; a lone CR or a changed word is
    // not. Titles are trimmed but compared with letter case. Damaged input, such as invalid UTF-8
    // or a broken manifest, counts as changed.
    const Case cases[] = {
        { "as seeded in English", AppLanguage::en, [] {}, true },
        { "as seeded in Simplified Chinese", AppLanguage::zhCN, [] {}, true },
        { "as seeded in Traditional Chinese", AppLanguage::zhTW, [] {}, true },
        { "a lower-case folder name", AppLanguage::en, [] {}, true, true },
        { "seeded in English, read with a Chinese interface", AppLanguage::en, [] {}, true, false,
            AppLanguage::zhCN },
        { "seeded in Chinese, read with an English interface", AppLanguage::zhTW, [] {}, true, false,
            AppLanguage::en },
        { "seeded in Chinese, text in English", AppLanguage::zhCN,
            [&] { writeText(bodyBytes(AppLanguage::en)); }, true },
        { "CRLF endings and blank lines around", AppLanguage::en,
            [&] {
                // Puts blank lines and spaces before and after the body and turns each LF into
                // CRLF, none of which counts as an edit.
                writeText("\r\n\r\n  " + QByteArray(bodyBytes(AppLanguage::en)).replace("\n", "\r\n")
                    + "\r\n\n \t");
            },
            true },
        { "a lone CR inside", AppLanguage::en,
            [&] { writeText(QByteArray(bodyBytes(AppLanguage::en)).replace("\n\n## 2.", "\n\r## 2.")); },
            false },
        { "one word changed", AppLanguage::en,
            [&] { writeText(QByteArray(bodyBytes(AppLanguage::en)).replace("Pause", "Hold")); }, false },
        { "title changed in one letter's case", AppLanguage::en,
            [&] { rewrite([](Manifest& m) { m.displayTitle = u"How to use Velmora"_qs; }); }, false },
        { "title with spaces around", AppLanguage::en,
            [&] { rewrite([](Manifest& m) { m.displayTitle = u"  How to Use Velmora \n"_qs; }); }, true },
        { "no title", AppLanguage::en, [&] { rewrite([](Manifest& m) { m.displayTitle.reset(); }); }, false },
        { "a recorded segment", AppLanguage::en,
            [&] { rewrite([](Manifest& m) { m.segments = { segment(0, u"hello"_qs) }; }); }, false },
        { "recording batches", AppLanguage::en,
            [&] { rewrite([](Manifest& m) { m.recordingBatches = QList<Store::RecordingBatch> {}; }); },
            false },
        { "structured text made", AppLanguage::en,
            [&] { rewrite([](Manifest& m) { m.structuredCharacterCount = 12; }); }, false },
        { "no longer a manual note", AppLanguage::en,
            [&] { rewrite([](Manifest& m) { m.isManualNote.reset(); }); }, false },
        { "an empty text file", AppLanguage::en, [&] { writeText(QByteArray()); }, false },
        { "text that is not UTF-8", AppLanguage::en, [&] { writeText("# How to Use \xff Velmora"); }, false },
        { "an unreadable manifest", AppLanguage::en,
            [&] { writeBytes(guideFolder() + u"/manifest.json"_qs, "{ not json"); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(base()).removeRecursively();
        // The seed runs under one interface language and the judgement under another, which shows
        // that the answer does not depend on the current setting.
        interfaceLanguage = c.seededIn;
        seedOrFail(c.seededIn);
        interfaceLanguage = c.readWith;
        c.change();
        QString folder = guideFolder();
        if (c.lowerCaseName) {
            // The ID is the same apart from letter case, so a folder renamed this way still has to
            // be recognised.
            folder = base() + u'/' + LongSessionRecordArchive::starterGuideSessionID().toLower();
            ASSERT_TRUE(QDir().rename(guideFolder(), folder));
        }
        EXPECT_EQ(untouched(folder), c.untouched);
    }

    // Only the guide's own folder, and only one that is there.
    QDir(base()).removeRecursively();
    // A folder that does not exist is not an untouched guide.
    EXPECT_FALSE(untouched(guideFolder()));
    seedOrFail(AppLanguage::en);
    const QString other = base() + u"/1A000000-0000-4000-8000-000000000001"_qs;
    ASSERT_TRUE(QDir().rename(guideFolder(), other));
    // The contents are exactly as seeded, but the folder bears another session's ID, so the name
    // alone has to rule it out.
    EXPECT_FALSE(untouched(other));
}

TEST(StarterGuideTitles, OnlyTheBuiltInTitlesTrimmedCount)
{
    struct Case {
        std::optional<QString> title;
        bool builtIn;
    };
    // Only white space at the ends is forgiven: "\n How to Use Velmora\t" trims to the title,
    // while a doubled inner space, a missing space or a lower-case "use" does not match. A null
    // string and an absent title are both refused.
    const Case cases[] = {
        { u"Velmora 使用指南"_qs, true },
        { u"How to Use Velmora"_qs, true },
        { u"\n How to Use Velmora\t"_qs, true },
        { u"How to use Velmora"_qs, false },
        { u"How to Use  Velmora"_qs, false },
        { u"Velmora使用指南"_qs, false },
        { QString(), false },
        { std::nullopt, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Guide::isUnmodifiedBuiltInTitle(c.title), c.builtIn)
            << c.title.value_or(u"<none>"_qs).toStdString();
}

} // namespace
} // namespace velmora::test
