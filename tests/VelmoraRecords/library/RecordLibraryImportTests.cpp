/*
 * Brings Markdown into a record library as a single text, as a copy of a record, or as a whole
 * folder, and checks the files that result. Single texts and copies go straight to the library,
 * while folder imports read from a source folder kept beside the library's root. Tests compare the
 * returned report with a sorted listing of what is really on disk, often taken before and after a
 * call to show that a refusal wrote nothing. The report of a folder import is also what a rollback
 * works from.
 */
#include "VelmoraRecords/library/LibraryTestSupport.h"

#include "VelmoraBase/hash/UuidText.h"

#include "support/RawFileNames.h"

#include <QDirIterator>

namespace velmora {
namespace {

using namespace test;
using Kind = RecordLibraryError::Kind;

// The tail of an imported file's name: an identity whose text starts with 1a2b3c4d gives
// "-1A2B3C4D.md".
QString suffixOf(const QUuid& id)
{
    return "-" + UuidText::format(id).left(8).toUpper() + ".md";
}

class RecordLibraryImport : public LibraryTest {
protected:
    void SetUp() override { open(); }

    QString source() const { return home.root() + "/source"; }

    // Creates the parent folders first, so a nested path such as "work/c.md" needs no setup.
    // Putting the same path again replaces the file, which is how a test edits the source between
    // imports.
    void put(const QString& relativePath, const QByteArray& bytes) const
    {
        const QString path = source() + "/" + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        writeBytes(path, bytes);
    }

    // Every file below the root, by relative path.
    QStringList files() const
    {
        QStringList paths;
        // Hidden entries are included so that .RecentlyDeleted and its contents are listed too;
        // without the flag a deleted record would seem to have vanished.
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next().mid(root.size() + 1);
        // The iterator promises no order, so sorting is what makes two listings comparable.
        paths.sort();
        return paths;
    }
};

TEST_F(RecordLibraryImport, ATextBecomesARecordNamedAfterTheSuggestedName)
{
    // The stem comes from the suggested name with its separators taken out: "a//b" leaves the
    // pieces "a" and "b", joined by a space, while "/:/" leaves nothing and falls back to the
    // default name.
    const struct {
        const char* name;
        QString suggested;
        QString folder;
        QString stem;
    } cases[] = {
        { "a plain name", "Plan", "", "Plan" },
        { "separators only", "/:/", "", "新笔记" },
        { "empty pieces between separators dropped", "a//b", "Work", "a b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto imported = library->importMarkdown("# Plan\n\nOne line of text.\n", c.suggested, c.folder);
        ASSERT_TRUE(imported) << imported.error().message(AppLanguage::en).toStdString();
        const QUuid id = imported->record.id();
        const QString prefix = c.folder.isEmpty() ? QString() : c.folder + "/";
        EXPECT_EQ(imported->summary.relativePath, prefix + c.stem + suffixOf(id));
        // The whole record layout around the text, under a new identity.
        const QByteArray written = readBytes(at(imported->summary.relativePath));
        EXPECT_TRUE(written.contains("<!-- velmora-session:" + UuidText::format(id).toUtf8() + " -->"));
        EXPECT_TRUE(written.contains("<!-- velmora-record-metadata:"));
        // The title comes from the text's heading, not from the suggested name, so it is "Plan" in
        // the "a b" case as well.
        EXPECT_EQ(imported->record.title(), "Plan");
        // The new identity must not be the one derived from the path, which stableID would give.
        EXPECT_NE(id, RecordDigest::stableID(imported->summary.relativePath));
    }
}

TEST_F(RecordLibraryImport, ATextWithItsIdentityIsKeptAsItIsOnceOnly)
{
    const QString text = QString::fromUtf8(recordBytes(kA, "Plan", "text"));
    const auto imported = library->importMarkdown(text, "Plan", "");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->record.id(), kA);
    EXPECT_EQ(readBytes(at(imported->summary.relativePath)), text.toUtf8()) << "byte for byte";

    // Again, with the first one now in the recently-deleted folder.
    ASSERT_TRUE(library->deleteRecord(imported->summary.relativePath, imported->revision));
    // Taken after the deletion, so the listing already holds the record under .RecentlyDeleted.
    const QStringList before = files();
    // A different suggested name does not help: the identity inside the text decides, and a
    // deleted record still occupies it.
    EXPECT_EQ(errorKind(library->importMarkdown(text, "Other", "")), Kind::duplicateIdentity);
    EXPECT_EQ(files(), before);
}

TEST_F(RecordLibraryImport, ACopyIsANewRecordAndTheOriginalStaysAsItWas)
{
    const QByteArray titled = recordBytes(kA, "Plan", "the text");
    write("plan.md", titled);
    // Neither a heading nor an identity, so the copy's default title has to be built from the
    // untitled placeholder.
    write("untitled.md", "no heading here\n");
    const struct {
        const char* name;
        QString from;
        std::optional<QString> title;
        QString expected;
    } cases[] = {
        { "the default title", "plan.md", std::nullopt, "Plan（副本）" },
        { "an untitled record", "untitled.md", std::nullopt, "未命名笔记（副本）" },
        { "a title given", "plan.md", QString("Second plan"), "Second plan" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the copy is made, so the last check can prove the original's bytes did not
        // change.
        const QByteArray original = readBytes(at(c.from));
        const auto source = library->load(c.from);
        ASSERT_TRUE(source);
        const auto copy = library->saveCopy(source->record, c.title, "Copies");
        ASSERT_TRUE(copy) << copy.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(copy->record.title(), c.expected);
        EXPECT_NE(copy->record.id(), source->record.id());
        EXPECT_EQ(copy->record.rawText(), source->record.rawText());
        EXPECT_EQ(copy->summary.relativePath, "Copies/" + c.expected + suffixOf(copy->record.id()));
        EXPECT_EQ(readBytes(at(c.from)), original);
    }
}

TEST_F(RecordLibraryImport, AFolderThatIsHoldsOrLiesInTheLibraryIsRefused)
{
    write("Work/a.md", recordBytes(kA, "Plan", "text"));
    // The link's own path lies outside the library, so refusing it requires following the link to
    // the real folder.
    makeLink(root, home.root() + "/alias");
    const struct {
        const char* name;
        QString source;
    } cases[] = {
        { "the library itself", root },
        { "a folder inside it", root + "/Work" },
        { "a folder holding it", home.root() },
        { "a link to it", home.root() + "/alias" },
        { "a folder that is not there", home.root() + "/missing" },
    };
    const QStringList before = files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorKind(library->importLibrary(c.source)), Kind::invalidPath);
        EXPECT_EQ(files(), before);
    }
}

TEST_F(RecordLibraryImport, AFolderImportTakesItsMarkdownFilesAndNamesWhatItCannot)
{
    put("a.md", "# Alpha\n\nfirst\n");
    put("work/c.md", "# Gamma\n\nthird\n");
    put("b.txt", "not Markdown");
    put(".hidden.md", "# Hidden\n");
    put(".git/d.md", "# In a hidden folder\n");
    // The filler alone is as long as the limit, and the seven bytes of heading and line breaks
    // push the file over it.
    put("big.md", "# Big\n\n" + QByteArray(RecordLibrary::sizeLimit, 'a'));
    // A lone 0xE9 byte at the end is not valid UTF-8, so the file cannot be read as text.
    put("latin1.md", "caf\xe9");
    QDir().mkpath(home.root() + "/outside");
    writeBytes(home.root() + "/outside/far.md", "# Far\n");
    makeLink(home.root() + "/outside/far.md", source() + "/link.md");

    const auto first = library->importLibrary(source());
    ASSERT_TRUE(first) << first.error().message(AppLanguage::en).toStdString();
    // Only a.md and work/c.md count. The .txt file, the hidden file and the one in a hidden folder
    // are passed over silently, appearing neither as skipped nor as failures.
    EXPECT_EQ(first->importedCount, 2);
    EXPECT_EQ(first->skippedCount, 0);
    EXPECT_EQ(first->failures, QStringList({ "big.md", "latin1.md", "link.md" }));
    ASSERT_EQ(first->importedDocuments.size(), 2u);
    QStringList paths;
    for (const auto& document : first->importedDocuments) {
        paths << document.relativePath;
        // The reported revision is the digest of the bytes on disk, which lets a later step tell
        // whether a document has changed since the import.
        EXPECT_EQ(document.revision, RecordDigest::revision(readBytes(at(document.relativePath))));
    }
    ASSERT_TRUE(paths[0].startsWith("a-"));
    ASSERT_TRUE(paths[1].startsWith("work/c-"));
    EXPECT_EQ(files(), paths);

    // The same folder again: the same identities with the same texts.
    const auto second = library->importLibrary(source());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->importedCount, 0);
    EXPECT_EQ(second->skippedCount, 2);
    EXPECT_EQ(second->failures, QStringList({ "big.md", "latin1.md", "link.md" }));

    // One edited in the source since: never written over.
    put("a.md", "# Alpha\n\nfirst, edited\n");
    const auto third = library->importLibrary(source());
    ASSERT_TRUE(third);
    // Only work/c.md is unchanged. The edited a.md maps to an identity already present with
    // another text, so it moves from skipped to failures and the stored record stays.
    EXPECT_EQ(third->skippedCount, 1);
    EXPECT_EQ(third->failures, QStringList({ "a.md", "big.md", "latin1.md", "link.md" }));
    EXPECT_EQ(files(), paths);
}

// A file whose name, or whose folder's name, is not UTF-8 cannot be read by
// any path: a failure, with why, never "skipped" (which says "already here").
TEST_F(RecordLibraryImport, AFileNamedInAnotherEncodingIsAFailureWithItsReason)
{
    put("work/a.md", "# Alpha\n\nfirst\n");
    const RawNamedFile record(source() + "/work", "\xD6\xD0\xCE\xC4.md", "# GBK\n\ntext\n");
    const RawNamedFile text(source() + "/work", "\xD6\xD0\xCE\xC4.txt", "not Markdown");
    RawFileNames folder;
    folder.folder(source(), "\xB1\xCA\xBC\xC7");
    folder.file(source(), "\xB1\xCA\xBC\xC7/inside.md");
    // Reopened with en-US as the language so that the reasons in the report can be compared with
    // the English text below.
    library = std::make_unique<RecordLibrary>(location, std::nullopt, drive, clock,
        RootAccessOptions { locks() }, RecordsLanguageSource { nullptr, { "en-US" } });

    const auto report = library->importLibrary(source());
    ASSERT_TRUE(report) << report.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(report->importedCount, 1);
    EXPECT_EQ(report->skippedCount, 0);
    const QString reason = RecordLibrary::unreadableNamePreview(AppLanguage::en);
    // The .txt file with the unreadable name is not listed, as it would not have been imported
    // under a readable name either.
    ASSERT_EQ(report->failures.size(), 2);
    EXPECT_TRUE(report->failures.contains(QStringLiteral("inside.md — ") + reason));
    // Bytes that do not decode appear as U+FFFD in the reported name, so the check looks for that
    // character and the ending instead of an exact name.
    EXPECT_TRUE(std::ranges::any_of(report->failures, [&](const QString& failure) {
        return failure.endsWith(QStringLiteral(".md — ") + reason) && failure.contains(QChar(0xFFFD));
    }));
    EXPECT_TRUE(reason.contains("rename it in the file manager"));
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(files().front().startsWith("work/a-"));
}

TEST_F(RecordLibraryImport, TakingAnImportBackLeavesWhatWasEditedSince)
{
    put("a.md", "# Alpha\n\nfirst\n");
    put("b.md", "# Beta\n\nsecond\n");
    put("c.md", "# Gamma\n\nthird\n");
    const auto report = library->importLibrary(source());
    ASSERT_TRUE(report);
    ASSERT_EQ(report->importedDocuments.size(), 3u);
    const QString edited = report->importedDocuments[1].relativePath;
    const auto loaded = library->load(edited);
    ASSERT_TRUE(loaded);
    // Saving gives the document a new revision, which no longer matches the one in the report.
    ASSERT_TRUE(library->save(loaded->record.updating("Beta", "changed by the user", utcMs(1700000100000)),
        edited, loaded->revision));

    // The return value names the documents left in place, here just the edited one.
    EXPECT_EQ(library->rollbackImport(*report), QStringList({ edited }));
    // The two untouched documents are moved to the recently-deleted folder under their old names,
    // not erased. They come first because "." sorts before letters.
    EXPECT_EQ(files(),
        QStringList({ ".RecentlyDeleted/" + report->importedDocuments[0].relativePath,
            ".RecentlyDeleted/" + report->importedDocuments[2].relativePath, edited }));
}

} // namespace
} // namespace velmora
