/*
 * Checks the folder configuration from its smallest rules up to the file on disk. Names, icons and
 * whole values come first, then the decoding of JSON inside a Markdown fence and the merging of
 * conflict versions. The store tests follow one cycle: load hands out a configuration with the
 * revision of the file's bytes, and save takes that revision back and refuses if the file has
 * changed since. Conflict versions join in on load and are marked resolved by a successful save.
 * Two helpers build the values and wrap raw JSON, so that most cases state just what differs.
 */
#include "VelmoraRecords/store/RecordFolderConfiguration.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraBase/json/JsonReader.h"

#include "VelmoraRecords/store/StoreTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::libraryError;
using test::readBytes;
using test::writeBytes;

// The heading is part of the format: decode refuses a different one and save writes exactly these
// bytes. Its size also serves as the offset at which tests insert padding in front of the JSON.
const QByteArray kPrefix = "# Velmora record folder configuration\n\n```json\n";

// The version stays at the type's own default, which compares equal to a decoded file that says 1.
// Nothing is validated here, so tests can build values that break the rules.
RecordFolderConfiguration configuration(
    QStringList folders, std::map<QString, QString> icons = {}, bool shows = true)
{
    RecordFolderConfiguration c;
    c.folders = std::move(folders);
    c.icons = std::move(icons);
    c.showsDefaultRecordFolder = shows;
    return c;
}

// The JSON goes in untouched, which lets damaged text be wrapped as easily as good text.
QByteArray fileOf(const QByteArray& json)
{
    return kPrefix + json + "\n```\n";
}

TEST(RecordFolderConfiguration, FolderNamesAreCollapsedComposedAndRefusedWhenUnsafe)
{
    struct Case {
        QString name;
        std::optional<QString> expected;
    };
    // Runs of whitespace become one space and the ends are trimmed, Unicode spaces included, so
    // the ideographic space, the no-break space and the line separator leave "Ideas Box". An e
    // followed by a combining acute becomes one character. Sixty characters pass and sixty-one do
    // not. Reserved names are matched after trimming and by exact case: "Short Records" is
    // refused, "short records" is not.
    const Case cases[] = {
        { "  Two   Words\n", "Two Words" },
        { QString::fromUtf8("Caf") + QChar(u'e') + QChar(0x0301), QString::fromUtf8("Caf\u00e9") },
        { QString::fromUtf8("\u3000Ideas\u00a0Box\u2028"), "Ideas Box" },
        { QString(60, QChar(u'x')), QString(60, QChar(u'x')) },
        { QString(61, QChar(u'x')), std::nullopt },
        { " \n\t", std::nullopt },
        { ".hidden", std::nullopt },
        { "a/b", std::nullopt },
        { "a\\b", std::nullopt },
        { "a:b", std::nullopt },
        { QString("a") + QChar(u'\0') + "b", std::nullopt },
        { QString("a") + QChar(0x200D) + "b", std::nullopt },
        { QString("a") + QChar(0x0007) + "b", std::nullopt },
        { "Short Records", std::nullopt },
        { "  Meeting_Velmora ", std::nullopt },
        { "short records", "short records" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordFolderConfiguration::normalizedFolderName(c.name), c.expected)
            << c.name.toStdString();
}

TEST(RecordFolderConfiguration, AnIconIsOneEmojiNotText)
{
    struct Case {
        QString text;
        bool emoji;
    };
    // One visible symbol may take several code points: the flag is two, the keycap three, the
    // thumb with its skin tone two. Counting code points would refuse them. Unicode gives plain
    // "1" and "#" the Emoji property too, so testing that property alone would let them in.
    const Case cases[] = {
        { QString::fromUtf8("📁"), true },
        { QString::fromUtf8("🇨🇭"), true },
        { QString::fromUtf8("1\uFE0F\u20E3"), true },
        { QString::fromUtf8("👍🏽"), true },
        { "1", false },
        { "#", false },
        { "a", false },
        { QString::fromUtf8("📁📁"), false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordFolderConfiguration::isEmojiIcon(c.text), c.emoji) << c.text.toStdString();
}

TEST(RecordFolderConfiguration, ValidatedHoldsEveryRule)
{
    struct Case {
        const char* name;
        RecordFolderConfiguration value;
        bool valid;
    };
    // Set by hand, because the helper has no parameter for the version.
    RecordFolderConfiguration version2 = configuration({ "A" });
    version2.version = 2;
    QStringList many;
    // The bound is inclusive, which makes 10,001 names, one over the limit. They are short and
    // distinct, so no other rule can be the one that fails.
    for (int i = 0; i <= 10'000; ++i)
        many << QString::number(i);
    // The empty key stands for the default folder and needs no entry in the folder list; any other
    // icon key must name a listed folder.
    const Case cases[] = {
        { "icons for the default folder and a folder",
            configuration({ "A", "B" }, { { "", "📁" }, { "B", "⭐" } }), true },
        { "version 2", version2, false },
        { "names differing only by case", configuration({ "Ideas", "IDEAS" }), false },
        { "a name not in its canonical form", configuration({ " Ideas" }), false },
        { "an icon keyed by no folder", configuration({ "A" }, { { "B", "📁" } }), false },
        { "an icon that is text", configuration({ "A" }, { { "A", "x" } }), false },
        { "more than 10,000 folders", configuration(many), false },
    };
    for (const Case& c : cases) {
        // Validation checks and does not repair: " Ideas" is refused rather than trimmed, and a
        // valid value comes back equal to what went in.
        const auto result = c.value.validated();
        EXPECT_EQ(result.has_value(), c.valid) << c.name;
        if (result)
            EXPECT_EQ(*result, c.value) << c.name;
        else
            EXPECT_EQ(result.error(), RecordLibraryError::invalidDocument()) << c.name;
    }
}

TEST(RecordFolderConfiguration, DecodeAcceptsAnyJsonAndEditorLayoutsButOnlyTheForm)
{
    const QByteArray compact
        = R"({"folders":["A"],"icons":{"A":"📁"},"showsDefaultRecordFolder":false,"version":1})";
    // Same content with another key order and other whitespace, so decoding must not depend on the
    // layout that save produces.
    const QByteArray reindented
        = "{\n  \"version\" : 1,\n  \"folders\" : [\n    \"A\"\n  ],\n"
          "  \"icons\" : { \"A\" : \"📁\" },\n  \"showsDefaultRecordFolder\" : false\n}";
    const RecordFolderConfiguration expected = configuration({ "A" }, { { "A", "📁" } }, false);
    EXPECT_EQ(RecordFolderConfigurationStore::decode(fileOf(compact)), expected);
    EXPECT_EQ(RecordFolderConfigurationStore::decode(fileOf(reindented)), expected);

    // What editors make of the file when they save it.
    QByteArray crlf = fileOf(reindented);
    // Changes the line ends of the heading, the fence and the JSON alike, as an editor would.
    crlf.replace("\n", "\r\n");
    // The tolerated changes are a leading byte-order mark, CR LF line ends and further line ends
    // after the closing fence, alone or together.
    const QByteArray edited[] = {
        crlf,
        "\xEF\xBB\xBF" + fileOf(compact),
        fileOf(compact) + "\n",
        "\xEF\xBB\xBF" + crlf + "\r\n\r\n",
    };
    for (const QByteArray& bytes : edited)
        EXPECT_EQ(RecordFolderConfigurationStore::decode(bytes), expected) << bytes.left(80).toStdString();

    QByteArray oversized = fileOf(compact);
    // JSON allows spaces at this point, so nothing but the size is wrong with the file.
    oversized.insert(kPrefix.size(), QByteArray(1'000'000, ' '));
    // Each entry goes one step beyond what is tolerated: a stray CR, a space after the fence, text
    // after it, a line before the heading, a second byte-order mark, another heading, a byte that
    // is not UTF-8, names equal but for case, and too many bytes.
    const QByteArray damaged[] = {
        fileOf(compact + "\r"),
        fileOf(compact) + " ",
        fileOf(compact) + "\n\n# notes\n",
        "\n" + fileOf(compact),
        "\xEF\xBB\xBF\xEF\xBB\xBF" + fileOf(compact),
        "# Velmora record lexicon configuration\n\n```json\n" + compact + "\n```\n",
        fileOf("{\"folders\":[\"\xFF\"]}"),
        fileOf(R"({"folders":["A","a"],"icons":{},"showsDefaultRecordFolder":true,"version":1})"),
        oversized,
    };
    for (const QByteArray& bytes : damaged) {
        const auto decoded = RecordFolderConfigurationStore::decode(bytes);
        ASSERT_FALSE(decoded.has_value()) << bytes.left(80).toStdString();
        EXPECT_EQ(libraryError(decoded.error()), RecordLibraryError::invalidDocument())
            << bytes.left(80).toStdString();
    }

    // The reader's own error for JSON that is not a configuration.
    const auto missing
        = RecordFolderConfigurationStore::decode(fileOf(R"({"folders":[],"icons":{},"version":1})"));
    ASSERT_FALSE(missing.has_value());
    // Fatal, because the pointer is null when the error holds another type and the next line
    // dereferences it.
    ASSERT_NE(missing.error().as<JsonReadError>(), nullptr);
    EXPECT_EQ(missing.error().as<JsonReadError>()->kind, JsonReadError::Kind::missingValue);
}

TEST(RecordFolderConfiguration, ConflictVersionsAddTheirNewFoldersFlagsAndFreeIcons)
{
    const RecordFolderConfiguration current = configuration({ "A" }, { { "A", "📁" } }, false);
    // "a" matches the existing "A" when case is ignored, so it adds no folder and its star loses
    // to the icon A already has. B is new and brings its icon, and the default folder's icon is
    // still free, so the house is taken.
    const RecordFolderConfiguration theirs
        = configuration({ "a", "B" }, { { "a", "⭐" }, { "B", "🎵" }, { "", "🏠" } }, true);
    // Versions apply in order and earlier ones win. "b" is B again, so the piano loses to the note
    // and the door to the house, and C is all that is added. The flag is true if any side has it
    // true, so this false does not undo it.
    const RecordFolderConfiguration later = configuration({ "C", "b" }, { { "B", "🎹" }, { "", "🚪" } }, false);
    const auto merged = RecordFolderConfigurationStore::mergingConflicts(current, { theirs, later });
    EXPECT_EQ(merged, configuration({ "A", "B", "C" }, { { "A", "📁" }, { "B", "🎵" }, { "", "🏠" } }, true));
    EXPECT_EQ(RecordFolderConfigurationStore::mergingConflicts(current, {}), current);

    QStringList half;
    QStringList otherHalf;
    // Each half has 6,000 folders and is valid by itself; together they make 12,000, above the
    // limit of 10,000.
    for (int i = 0; i < 6000; ++i) {
        half << QString("a%1").arg(i);
        otherHalf << QString("b%1").arg(i);
    }
    EXPECT_EQ(
        RecordFolderConfigurationStore::mergingConflicts(configuration(half), { configuration(otherHalf) }),
        std::unexpected(RecordLibraryError::invalidDocument()))
        << "a merge is held to the same rules";
}

class FolderConfigurationStore : public ::testing::Test, protected test::LibraryFolder {
protected:
    void SetUp() override { open(); }

    // Builds a new store on the fixture's location, drive and open root; the file on disk is what
    // carries over between them.
    RecordFolderConfigurationStore store() { return { location, drive, *access }; }
    QString file() const { return pathOf(".velmora-folders.md"); }

    // Lives in the fixture because a case's arrange step returns a store built on it, and that
    // store is used after the step has ended.
    std::optional<RootAccess> otherRoot;
};

TEST_F(FolderConfigurationStore, SavesOnlyOverTheRevisionItsCallerRead)
{
    auto s = store();
    // A missing file is a successful load without a value, not an error.
    EXPECT_EQ(s.load(), std::nullopt);

    // Passing no revision means that the caller expects no file, so this call may create one.
    const auto created = s.save(configuration({ "Ideas" }, { { "Ideas", "💡" } }), std::nullopt);
    ASSERT_TRUE(created.has_value());
    const QByteArray written = readBytes(file());
    EXPECT_EQ(written,
        fileOf(R"({"folders":["Ideas"],"icons":{"Ideas":"💡"},"showsDefaultRecordFolder":true,"version":1})"));
    EXPECT_EQ(kPrefix.size(), 47) << "the heading, the empty line and the fence";
    // The revision covers the whole file, heading and fence included, not just the JSON.
    EXPECT_EQ(created->revision, RecordDigest::revision(written));
    EXPECT_FALSE(created->hasUnresolvedConflicts);

    const auto again = s.save(configuration({ "Other" }), std::nullopt);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(libraryError(again.error()), RecordLibraryError::conflict()) << "the file exists now";

    const auto loaded = s.load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ(**loaded, *created);
    // Changes the file behind the store's back, which makes the revision from the first save
    // stale. The save below must then fail and leave the other writer's content in place.
    writeBytes(
        file(), fileOf(R"({"folders":["Theirs"],"icons":{},"showsDefaultRecordFolder":true,"version":1})"));
    const auto stale = s.save(configuration({ "Mine" }), created->revision);
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(libraryError(stale.error()), RecordLibraryError::conflict());
    EXPECT_TRUE(readBytes(file()).contains("Theirs"));

    // Loading again is the way out of a conflict: the new revision matches the file, so the next
    // save goes through.
    const auto fresh = s.load();
    ASSERT_TRUE(fresh.has_value() && fresh->has_value());
    const auto saved = s.save(configuration({ "Theirs", "Mine" }), (*fresh)->revision);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->revision, RecordDigest::revision(readBytes(file())));

    // The caller holds a revision for a file that no longer exists, which counts as a conflict
    // just like changed content.
    QFile::remove(file());
    const auto vanished = s.save(configuration({ "Mine" }), saved->revision);
    ASSERT_FALSE(vanished.has_value());
    EXPECT_EQ(libraryError(vanished.error()), RecordLibraryError::conflict());
    EXPECT_FALSE(QFileInfo::exists(file())) << "an expected file that is gone is not created";
}

TEST_F(FolderConfigurationStore, AFileAnEditorSavedIsReadAndWrittenBackInItsLayout)
{
    const QByteArray stored
        = R"({"folders":["Ideas"],"icons":{},"showsDefaultRecordFolder":true,"version":1})";
    const QByteArray next
        = R"({"folders":["Ideas","Work"],"icons":{"Work":"💼"},"showsDefaultRecordFolder":true,"version":1})";
    // The order of steps matters. Extra line feeds go on first so that they are converted too, and
    // the mark goes on last. With all three, the file starts with the mark and ends in three CR LF
    // pairs after the closing fence.
    const auto laidOut = [](QByteArray bytes, bool mark, bool crlf, int extra) {
        bytes += QByteArray(extra, '\n');
        if (crlf)
            bytes.replace("\n", "\r\n");
        return mark ? "\xEF\xBB\xBF" + bytes : bytes;
    };
    struct Case {
        const char* name;
        bool mark;
        bool crlf;
        int extra;
    };
    const Case cases[] = {
        { "CR LF", false, true, 0 },
        { "byte-order mark", true, false, 0 },
        { "one more line end", false, false, 1 },
        { "all three", true, true, 2 },
    };
    auto s = store();
    for (const Case& c : cases) {
        // Replaces the result of the previous case directly, so each case needs a new load to get
        // a revision that save accepts.
        writeBytes(file(), laidOut(fileOf(stored), c.mark, c.crlf, c.extra));
        const auto loaded = s.load();
        ASSERT_TRUE(loaded.has_value() && loaded->has_value()) << c.name;
        EXPECT_EQ((*loaded)->configuration, configuration({ "Ideas" })) << c.name;

        // Neither argument mentions the layout, yet the mark, the line ends and the extra lines
        // must survive the save.
        const auto saved
            = s.save(configuration({ "Ideas", "Work" }, { { "Work", "💼" } }), (*loaded)->revision);
        ASSERT_TRUE(saved.has_value()) << c.name;
        const QByteArray written = readBytes(file());
        EXPECT_EQ(written, laidOut(fileOf(next), c.mark, c.crlf, c.extra)) << c.name;
        EXPECT_EQ(saved->revision, RecordDigest::revision(written)) << c.name;
        // The reload must equal what save returned, configuration, revision and conflict flag
        // together, so a caller can continue from a save without loading again.
        const auto again = s.load();
        ASSERT_TRUE(again.has_value() && again->has_value()) << c.name;
        EXPECT_EQ(**again, *saved) << c.name;
    }
}

TEST_F(FolderConfigurationStore, RefusesFilesAndValuesOutsideItsLimits)
{
    auto s = store();
    // Ten thousand distinct names of sixty characters, three bytes each.
    QStringList large;
    // The index is padded to six digits, so 7 becomes 000007 and each name has 54 + 6 = 60
    // characters, the longest allowed. In UTF-8 that is 54 × 3 + 6 = 168 bytes, or 1,680,000 for
    // the list. Count and name length are both within their limits, so the size of the file is
    // what fails.
    for (int i = 0; i < 10'000; ++i)
        large << QString(54, QChar(0x6587)) + QString("%1").arg(i, 6, 10, QChar(u'0'));
    const auto tooLarge = s.save(configuration(large), std::nullopt);
    ASSERT_FALSE(tooLarge.has_value());
    EXPECT_EQ(libraryError(tooLarge.error()), RecordLibraryError::documentTooLarge());
    EXPECT_FALSE(QFileInfo::exists(file()));

    // The value is checked before anything is written, by the same rules as validated.
    const auto invalid = s.save(configuration({ "A", "a" }), std::nullopt);
    EXPECT_EQ(libraryError(invalid.error()), RecordLibraryError::invalidDocument());

    QByteArray padded = fileOf(R"({"folders":[],"icons":{},"showsDefaultRecordFolder":true,"version":1})");
    // The same padding makes decode report an invalid document; load reports the size instead.
    padded.insert(kPrefix.size(), QByteArray(1'000'000, ' '));
    writeBytes(file(), padded);
    EXPECT_EQ(libraryError(s.load().error()), RecordLibraryError::documentTooLarge());

    // A damaged file blocks loads and saves alike and is never written over.
    writeBytes(file(), "# notes\n");
    EXPECT_EQ(libraryError(s.load().error()), RecordLibraryError::invalidDocument());
    // The revision matches the damaged bytes, so the refusal comes from the content and not from a
    // stale revision.
    EXPECT_EQ(
        libraryError(
            s.save(configuration({ "A" }), RecordDigest::revision(QByteArrayView("# notes\n"))).error()),
        RecordLibraryError::invalidDocument());
    EXPECT_EQ(readBytes(file()), "# notes\n");
}

TEST_F(FolderConfigurationStore, ConflictVersionsAreMergedIntoLoadsAndResolvedBySaves)
{
    auto s = store();
    const auto created = s.save(configuration({ "A" }, { { "A", "📁" } }, false), std::nullopt);
    ASSERT_TRUE(created.has_value());
    const QByteArray onDisk = readBytes(file());
    // The other version has "a" for the existing A, a new folder B and the flag set, so the merge
    // below gives A and B with both icons and the flag true.
    fake.setConflictVersions(file(),
        { version("v1",
            fileOf(
                R"({"folders":["a","B"],"icons":{"B":"🎵"},"showsDefaultRecordFolder":true,"version":1})")) });

    const auto loaded = s.load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ((*loaded)->configuration, configuration({ "A", "B" }, { { "A", "📁" }, { "B", "🎵" } }, true));
    EXPECT_EQ((*loaded)->revision, created->revision) << "the revision is the file's, not the merge's";
    EXPECT_TRUE((*loaded)->hasUnresolvedConflicts);
    // Loading merges in memory and leaves the file as it was.
    EXPECT_EQ(readBytes(file()), onDisk);

    // The merged value is saved against the file's own revision. This writes the merge and marks
    // v1 as resolved, so the next load reports no conflict.
    ASSERT_TRUE(s.save((*loaded)->configuration, (*loaded)->revision).has_value());
    EXPECT_EQ(fake.resolved(), (std::map<QString, std::vector<QByteArray>> { { file(), { "v1" } } }));
    const auto after = s.load();
    ASSERT_TRUE(after.has_value() && after->has_value());
    EXPECT_FALSE((*after)->hasUnresolvedConflicts);

    // A version that cannot be decoded cannot be merged. Load and save both stop with a conflict,
    // even though save is given the current revision, so its content is not dropped unseen.
    fake.setConflictVersions(file(), { version("v2", "not a folder file") });
    EXPECT_EQ(libraryError(s.load().error()), RecordLibraryError::conflict());
    EXPECT_EQ(libraryError(s.save(configuration({ "A" }), (*after)->revision).error()),
        RecordLibraryError::conflict());
}

TEST_F(FolderConfigurationStore, RefusesRootsFilesAndAccountsItCannotTrust)
{
    struct Case {
        const char* name;
        // Runs after the loop's cleanup and returns the store to test, so a case can change the
        // disk, the fake drive or the arguments of the store.
        std::function<RecordFolderConfigurationStore()> arrange;
        RecordLibraryError expected;
    };
    const Case cases[] = {
        { "the file is a link",
            [&] {
                // The content "x" is compared again at the end, which shows that no save wrote
                // through the link.
                writeBytes(home.root() + "/elsewhere.md", "x");
                test::makeLink(home.root() + "/elsewhere.md", file());
                return store();
            },
            RecordLibraryError::invalidPath() },
        { "the root is a link",
            [&] {
                test::makeLink(location.rootPath, home.root() + "/library-link");
                LibraryLocation linked = location;
                linked.rootPath = home.root() + "/library-link";
                return RecordFolderConfigurationStore(linked, drive, *access);
            },
            RecordLibraryError::invalidPath() },
        { "the file is still in the cloud",
            [&] {
                // The loop has just removed the file, so the status is the one sign that it exists
                // elsewhere. Treating it as missing would let save create a second file beside the
                // one in the cloud.
                fake.setDownloadStatus(file(), CloudDownloadStatus::notDownloaded);
                return store();
            },
            RecordLibraryError::documentNotDownloaded() },
        { "only the placeholder is here",
            [&] {
                // The placeholder's name is the file's name with a dot in front and .icloud
                // behind, hence the two leading dots.
                writeBytes(pathOf("..velmora-folders.md.icloud"), "");
                return store();
            },
            RecordLibraryError::documentNotDownloaded() },
        { "another folder held open",
            [&] {
                QDir().mkpath(home.root() + "/other");
                // A valid open root, but for another folder than the location names; the store
                // must notice that the two do not belong together.
                otherRoot.emplace(*RootAccess::open(home.root() + "/other", { home.root() + "/locks" }));
                return RecordFolderConfigurationStore(location, drive, *otherRoot);
            },
            RecordLibraryError::invalidPath() },
        { "a cloud location of another account",
            [&] {
                LibraryLocation cloud = location;
                cloud.kind = LibraryLocation::Kind::iCloud;
                cloud.accountIdentity = "someone else";
                return RecordFolderConfigurationStore(cloud, drive, *access);
            },
            RecordLibraryError::accountChanged() },
    };
    for (const Case& c : cases) {
        // Undoes what earlier cases left behind. Removing a link deletes the link and not its
        // target, so the library and elsewhere.md stay.
        QFile::remove(file());
        QFile::remove(pathOf("..velmora-folders.md.icloud"));
        QFile::remove(home.root() + "/library-link");
        fake.setDownloadStatus(file(), std::nullopt);
        auto s = c.arrange();
        const auto loaded = s.load();
        ASSERT_FALSE(loaded.has_value()) << c.name;
        EXPECT_EQ(libraryError(loaded.error()), c.expected) << c.name;
        // With no file in place, this call would normally create one, so the failure must come
        // from the arranged condition.
        const auto saved = s.save(configuration({ "A" }), std::nullopt);
        ASSERT_FALSE(saved.has_value()) << c.name;
        EXPECT_EQ(libraryError(saved.error()), c.expected) << c.name;
    }
    // Four requests fit a load and a save in each of the two cloud cases. The placeholder case
    // also asks for the real file name, and the other cases request nothing.
    EXPECT_EQ(fake.downloadRequests(), (std::vector<QString> { file(), file(), file(), file() }));
    EXPECT_EQ(readBytes(home.root() + "/elsewhere.md"), "x");
}

} // namespace
} // namespace velmora
