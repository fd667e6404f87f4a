/*
 * Checks the lexicon configuration at two levels: the value type's own rules for keywords and
 * corrections, and the store that keeps the value as JSON inside a Markdown file. The first tests
 * work on values in memory, built by the small helpers below. The later ones open a temporary
 * library folder, save through a store and compare the bytes on disk. The first save passes no
 * revision, and each later save passes one that an earlier save or load returned. Conflict
 * versions are merged on load and settled by the next successful save.
 */
#include "VelmoraRecords/store/RecordLexiconConfiguration.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraBase/json/JsonReader.h"

#include "VelmoraRecords/store/StoreTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::libraryError;
using test::readBytes;
using test::writeBytes;
using Lexicon = RecordLexiconConfiguration;
using Keyword = Lexicon::KeywordEntry;
using Correction = Lexicon::LearnedCorrectionEntry;

// The text before the JSON, 48 bytes long. The oversized case also uses its length as the place
// where the JSON starts, so the prefix has to match the written file byte for byte.
const QByteArray kPrefix = "# Velmora record lexicon configuration\n\n```json\n";

// The trailing Z in the inputs makes the result UTC. A text that does not parse gives an invalid
// QDateTime, which validation refuses.
QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// The defaults form a valid correction: one sighting count, no contexts, and a last sighting one
// day after the first. A test therefore spells out just the part it is about.
Correction correction(QString folder, QString source, QString replacement, qint64 count = 1,
    QStringList contexts = {}, const char* first = "2025-01-30T08:00:00Z",
    const char* last = "2025-01-31T08:00:00Z")
{
    return { std::move(folder), std::move(source), std::move(replacement), count, at(first), at(last),
        std::move(contexts) };
}

Lexicon lexicon(std::map<QString, std::vector<Keyword>> keywords, std::vector<Correction> corrections = {})
{
    Lexicon l;
    l.folderKeywords = std::move(keywords);
    l.learnedCorrections = std::move(corrections);
    return l;
}

TEST(RecordLexiconConfiguration, KeywordsAreCollapsedCutAndNeverNormalized)
{
    // An e followed by a combining acute accent. Unicode composition would shorten the five code
    // units to four, so getting the same string back shows that the text is not normalized.
    const QString decomposed = QString("Cafe") + QChar(0x0301);
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    // Runs of spaces, tabs and line feeds become one space and the ends are trimmed. 130
    // characters are cut to 120 instead of being refused, while blank text and text with a NUL
    // give no keyword at all.
    const Case cases[] = {
        { "  speech\t\nmodel ", "speech model" },
        { decomposed, decomposed },
        { QString(130, QChar(u'k')), QString(120, QChar(u'k')) },
        { "   ", std::nullopt },
        { QString("a") + QChar(u'\0'), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lexicon::normalizeKeywordText(c.text), c.expected) << c.text.toStdString();
}

TEST(RecordLexiconConfiguration, ValidatedDropsDuplicatesAndEmptyFoldersAndSortsCorrections)
{
    // The first four spellings count as one keyword, since case, accents and full-width forms are
    // ignored in the comparison. The first one stays with its own spelling and enabled flag, and
    // the last entry is kept without its padding.
    const std::vector<Keyword> variants { { "Velmora", true }, { "VELMORA", false },
        { QString::fromUtf8("Velmorá"), true }, { QString::fromUtf8("Ｖｅｌｍｏｒａ"), true },
        { " whisper ", false } };
    // The same variants stand in two folders, because duplicates are looked for within a folder
    // and not across them. The Ideas correction with count 9 repeats the earlier b to B, so it is
    // dropped and count 1 stays.
    const auto valid = lexicon({ { "", variants }, { "Ideas", variants }, { "Empty", {} } },
        { correction("Ideas", "b", "B"), correction("", "z", "Z"), correction("Ideas", "B", "b"),
            correction("Ideas", "b", "B", 9),
            correction("", "a", "A", 2, { "1", "2", "3", "4", "5", "6", "7" }) })
                           .validated();
    ASSERT_TRUE(valid.has_value());
    const std::vector<Keyword> kept { { "Velmora", true }, { "whisper", false } };
    EXPECT_EQ(
        valid->folderKeywords, (std::map<QString, std::vector<Keyword>> { { "", kept }, { "Ideas", kept } }));
    // The order is by folder, then by source, with B before b because the sources keep their case.
    // Of seven contexts the last five remain, so 1 and 2 are gone.
    EXPECT_EQ(valid->learnedCorrections,
        (std::vector<Correction> { correction("", "a", "A", 2, { "3", "4", "5", "6", "7" }),
            correction("", "z", "Z"), correction("Ideas", "B", "b"), correction("Ideas", "b", "B") }));
}

TEST(RecordLexiconConfiguration, ValidatedRefusesBrokenRules)
{
    Lexicon version2 = lexicon({});
    version2.version = 2;
    Correction undated = correction("", "a", "b");
    undated.firstSeen = QDateTime();
    struct Case {
        const char* name;
        Lexicon value;
    };
    // Each value breaks a single rule, so a failure points at that rule. Eleven contexts are
    // refused outright, although the seven in the test above were merely cut down to five.
    const Case cases[] = {
        { "version 2", version2 },
        { "a keyword of spaces", lexicon({ { "", { { "ok", true }, { "   ", true } } } }) },
        { "a folder key that is no folder name", lexicon({ { " Ideas", { { "ok", true } } } }) },
        { "count 0", lexicon({}, { correction("", "a", "b", 0) }) },
        { "count above a million", lexicon({}, { correction("", "a", "b", 1'000'001) }) },
        { "a source of 257 characters", lexicon({}, { correction("", QString(257, QChar(u's')), "b") }) },
        { "an empty replacement", lexicon({}, { correction("", "a", "") }) },
        { "eleven contexts", lexicon({}, { correction("", "a", "b", 1, QStringList(11, "c")) }) },
        { "a context too long",
            lexicon({}, { correction("", "a", "b", 1, { QString(1'025, QChar(u'c')) }) }) },
        { "no first sighting", lexicon({}, { undated }) },
        { "a correction in a hidden folder", lexicon({}, { correction(".x", "a", "b") }) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.validated(), std::unexpected(RecordLibraryError::invalidDocument())) << c.name;
}

TEST(RecordLexiconConfiguration, ConflictVersionsAddKeywordsAndCombineCorrections)
{
    const Lexicon current = lexicon({ { "", { { "alpha", true } } } },
        { correction(
            "", "teh", "the", 3, { "a", "b", "c", "d" }, "2025-01-30T08:00:00Z", "2025-01-31T08:00:00Z") });
    // The two versions share the keyword alpha in another case and with another flag, and the
    // correction teh with overlapping contexts. The other entries exist on one side and must be
    // carried over.
    Lexicon theirs
        = lexicon({ { "", { { "ALPHA", false }, { "beta", true } } }, { "Ideas", { { "gamma", true } } } },
            { correction("", "teh", "the", 5, { "b", "e" }, "2025-01-29T08:00:00Z", "2025-01-30T09:00:00Z"),
                correction("Ideas", "x", "y") });
    theirs.autoCorrectionEnabled = true;

    const auto merged = RecordLexiconConfigurationStore::mergingConflicts(current, { theirs });
    // The current spelling and flag of alpha win. For teh the larger count is taken, 5 and not the
    // sum 8, with the earlier first sighting, the later last sighting and the contexts of both
    // without the repeated b. Automatic correction is on as soon as one version has it on.
    Lexicon expected
        = lexicon({ { "", { { "alpha", true }, { "beta", true } } }, { "Ideas", { { "gamma", true } } } },
            { correction("", "teh", "the", 5, { "a", "b", "c", "d", "e" }, "2025-01-29T08:00:00Z",
                  "2025-01-31T08:00:00Z"),
                correction("Ideas", "x", "y") });
    expected.autoCorrectionEnabled = true;
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(RecordLexiconConfigurationStore::mergingConflicts(current, {}), current);
}

TEST(RecordLexiconConfiguration, TheFileHoldsSortedCompactJsonWithWholeSecondDates)
{
    Lexicon value = lexicon({ { "", { { "a/b", true } } } },
        { correction("", "teh", "the", 2, { "ctx" }, "2025-01-30T08:00:00Z", "2025-01-31T08:00:00Z") });
    test::LibraryFolder folder;
    folder.open();
    RecordLexiconConfigurationStore store(folder.location, folder.drive, *folder.access);
    // Adds a fraction of 700 milliseconds, which must be cut off in the file and not rounded up to
    // the next second.
    value.learnedCorrections[0].lastSeen = value.learnedCorrections[0].lastSeen.addMSecs(700);
    const auto saved = store.save(value, std::nullopt);
    ASSERT_TRUE(saved.has_value());

    // Keys stand in alphabetical order without spaces, and the slash in a/b is escaped. Any change
    // here changes the bytes and with them the revision of a saved file.
    const QByteArray expected = kPrefix
        + R"({"autoCorrectionEnabled":false,"folderKeywords":{"":[{"isEnabled":true,"text":"a\/b"}]},)"
          R"("learnedCorrections":[{"contexts":["ctx"],"count":2,"firstSeen":"2025-01-30T08:00:00Z","folderName":"",)"
          R"("lastSeen":"2025-01-31T08:00:00Z","replacement":"the","source":"teh"}],"version":1})"
        + "\n```\n";
    const QByteArray bytes = readBytes(folder.pathOf(".velmora-lexicon.md"));
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(kPrefix.size(), 48);
    EXPECT_EQ(saved->revision, RecordDigest::revision(bytes));

    const auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ((*loaded)->configuration.learnedCorrections[0].lastSeen, at("2025-01-31T08:00:00Z"))
        << "the fraction is not stored";

    // Re-indented by hand it still loads; a date in another form does not.
    QByteArray reindented = bytes;
    // Every comma in these bytes separates JSON items, so this changes the layout and no value.
    reindented.replace(",", ",\n    ");
    EXPECT_TRUE(RecordLexiconConfigurationStore::decode(reindented).has_value());
    QByteArray otherDate = bytes;
    otherDate.replace("2025-01-30T08:00:00Z", "30 Jan 2025");
    const auto refused = RecordLexiconConfigurationStore::decode(otherDate);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().as<JsonReadError>(), nullptr);
    QByteArray oversized = bytes;
    // Spaces are legal between the fence and the JSON, so size is the one reason left to refuse
    // this file.
    oversized.insert(kPrefix.size(), QByteArray(5'000'000, ' '));
    EXPECT_EQ(libraryError(RecordLexiconConfigurationStore::decode(oversized).error()),
        RecordLibraryError::invalidDocument());
}

TEST(RecordLexiconConfiguration, AFileWithCrLfLineEndsIsReadAndWrittenBackSo)
{
    test::LibraryFolder folder;
    folder.open();
    RecordLexiconConfigurationStore store(folder.location, folder.drive, *folder.access);
    const auto created = store.save(lexicon({ { "", { { "alpha", true } } } }), std::nullopt);
    ASSERT_TRUE(created.has_value());
    const QString file = folder.pathOf(".velmora-lexicon.md");
    // The added line feed leaves a blank line after the closing fence. It is appended before the
    // replacement so that it becomes CR LF too.
    QByteArray edited = readBytes(file) + "\n";
    edited.replace("\n", "\r\n");
    writeBytes(file, edited);

    const auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ((*loaded)->configuration, created->configuration);
    // The revision has to come from the load, because the edit changed the bytes after the first
    // save.
    const auto saved = store.save(lexicon({ { "", { { "beta", true } } } }), (*loaded)->revision);
    ASSERT_TRUE(saved.has_value());
    const QByteArray written = readBytes(file);
    // The blank line after the fence survives the save together with the line ends.
    EXPECT_TRUE(written.endsWith("\r\n```\r\n\r\n")) << written.toStdString();
    // Works on a copy because replace changes the array in place. Once the CR LF pairs are
    // removed, a line feed still present would be a bare one.
    EXPECT_FALSE(QByteArray(written).replace("\r\n", "").contains('\n')) << "every line ends in CR LF";
    const auto again = store.load();
    ASSERT_TRUE(again.has_value() && again->has_value());
    EXPECT_EQ((*again)->revision, saved->revision);
}

TEST(RecordLexiconConfiguration, TheStoreMergesConflictVersionsAndResolvesThemOnSave)
{
    test::LibraryFolder folder;
    folder.open();
    RecordLexiconConfigurationStore store(folder.location, folder.drive, *folder.access);
    const auto created = store.save(lexicon({ { "", { { "alpha", true } } } }), std::nullopt);
    ASSERT_TRUE(created.has_value());
    const QString file = folder.pathOf(".velmora-lexicon.md");

    // A second store on the same folder overwrites the file, which makes the revision held from
    // the first save out of date.
    RecordLexiconConfigurationStore other(folder.location, folder.drive, *folder.access);
    Lexicon theirs = lexicon({ { "", { { "beta", true } } } });
    theirs.autoCorrectionEnabled = true;
    ASSERT_TRUE(other.save(theirs, created->revision).has_value());
    const QByteArray theirBytes = readBytes(file);
    folder.fake.setConflictVersions(file, { folder.version("v1", theirBytes) });
    // Must fail before anything is written or resolved: the load below still sees the conflict and
    // the other store's setting.
    EXPECT_EQ(
        libraryError(store.save(lexicon({}), created->revision).error()), RecordLibraryError::conflict())
        << "a stale revision";

    const auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_TRUE((*loaded)->hasUnresolvedConflicts);
    EXPECT_TRUE((*loaded)->configuration.autoCorrectionEnabled);
    const auto saved = store.save((*loaded)->configuration, (*loaded)->revision);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->hasUnresolvedConflicts);
    // The version is listed once, so the refused save above did not resolve it and the successful
    // one did.
    EXPECT_EQ(folder.fake.resolved(), (std::map<QString, std::vector<QByteArray>> { { file, { "v1" } } }));
}

} // namespace
} // namespace velmora
