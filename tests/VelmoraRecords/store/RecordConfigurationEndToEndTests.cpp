/*
 * Checks that a configuration store refuses to overwrite a file that a separate process changed
 * between the store's load and its save. The fixture opens a library on real folders, a shell
 * process makes the foreign edit, and one test takes both stores through the same steps. Each
 * round clears both files, saves ours if the round calls for it, loads, edits from outside, then
 * saves with the loaded revision. That save must end in a conflict with the foreign bytes still in
 * place.
 */
#include "VelmoraRecords/store/RecordFolderConfiguration.h"
#include "VelmoraRecords/store/RecordLexiconConfiguration.h"

#include "VelmoraRecords/store/StoreTestSupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

using test::libraryError;
using test::readBytes;

// Configuration files edited by hand, re-indented as an editor would leave
// them, so no store would write these bytes itself.
const QByteArray kTheirFolders = "# Velmora record folder configuration\n\n```json\n"
                                 "{\n  \"folders\" : [ \"Theirs\" ],\n  \"icons\" : {},\n"
                                 "  \"showsDefaultRecordFolder\" : false,\n  \"version\" : 1\n}\n```\n";
const QByteArray kTheirLexicon
    = "# Velmora record lexicon configuration\n\n```json\n"
      "{\n  \"autoCorrectionEnabled\" : true,\n"
      "  \"folderKeywords\" : { \"\" : [ { \"isEnabled\" : true, \"text\" : \"theirs\" } ] },\n"
      "  \"learnedCorrections\" : [],\n  \"version\" : 1\n}\n```\n";

// Reduces a loaded snapshot to its revision and keeps three results apart: an error, no file (an
// empty optional inside a successful result), and a file with its revision. The test hands the
// second one back to save as the claim that no file exists.
template <class Snapshot>
std::expected<std::optional<QString>, Error> revisionOf(
    const std::expected<std::optional<Snapshot>, Error>& loaded)
{
    if (!loaded)
        return std::unexpected(loaded.error());
    if (!*loaded)
        return std::nullopt;
    return (*loaded)->revision;
}

template <class Snapshot> std::expected<void, Error> outcome(const std::expected<Snapshot, Error>& saved)
{
    if (!saved)
        return std::unexpected(saved.error());
    return {};
}

// A configuration store loaded, then saved with the revision it loaded,
// while another program changes the file in between, on real folders.
class ConfigurationEditedByAnotherProgram : public ::testing::Test, protected test::LibraryFolder {
protected:
    void SetUp() override { open(LibraryLocation::Kind::iCloud); }

    QString recoveryRoot() const { return home.dataHome() + "/VelmoraRecords/ConflictRecovery"; }

    // Hidden entries are asked for because the configuration names start with a dot; without that
    // flag the listing would miss them.
    QStringList rootEntries() const
    {
        return QDir(location.rootPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Waits for the child process, so the edit is finished before the caller goes on. A failed
    // assertion here returns from this helper only; the test itself continues.
    void editElsewhere(const char* script, const QString& path, const QByteArray& bytes)
    {
        QProcess other;
        // After -c and the script, sh becomes $0, the path $1 and the bytes $2, so neither value
        // needs quoting inside the script. The bytes travel as text, which suits the plain ASCII
        // of both samples.
        other.start("/bin/sh", { "-c", QString::fromLatin1(script), "sh", path, QString::fromUtf8(bytes) });
        ASSERT_TRUE(other.waitForFinished(60000));
        ASSERT_EQ(other.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    }
};

TEST_F(ConfigurationEditedByAnotherProgram, TheSaveIsAConflictAndTheirBytesStay)
{
    RecordFolderConfigurationStore folders(location, drive, *access);
    RecordLexiconConfigurationStore lexicon(location, drive, *access);
    RecordFolderConfiguration ourFolders;
    ourFolders.folders = { "Ours" };
    RecordLexiconConfiguration ourLexicon;
    ourLexicon.folderKeywords[""] = { { "ours", true } };

    struct Configuration {
        QString filename;
        QByteArray theirs;
        std::function<bool(const QByteArray&)> decodes;
        std::function<std::expected<std::optional<QString>, Error>()> load;
        std::function<std::expected<void, Error>(const std::optional<QString>&)> save;
    };
    const Configuration configurations[] = {
        { ".velmora-folders.md", kTheirFolders,
            [](const QByteArray& bytes) { return RecordFolderConfigurationStore::decode(bytes).has_value(); },
            [&] { return revisionOf(folders.load()); },
            [&](const std::optional<QString>& revision) {
                return outcome(folders.save(ourFolders, revision));
            } },
        { ".velmora-lexicon.md", kTheirLexicon,
            [](const QByteArray& bytes) {
                return RecordLexiconConfigurationStore::decode(bytes).has_value();
            },
            [&] { return revisionOf(lexicon.load()); },
            [&](const std::optional<QString>& revision) {
                return outcome(lexicon.save(ourLexicon, revision));
            } },
    };
    struct Edit {
        const char* name;
        const char* script;
    };
    // The rename puts a new inode at the path, while the redirect refills the existing one if
    // there is one, so a check by file identity alone would miss the second.
    const Edit edits[] = {
        { "replaced by a rename", R"(printf '%s' "$2" > "$1.new" && mv "$1.new" "$1")" },
        { "rewritten in place", R"(printf '%s' "$2" > "$1")" },
    };

    for (const Configuration& c : configurations) {
        // Their bytes are a valid file, so only the revision can refuse the save.
        ASSERT_TRUE(c.decodes(c.theirs)) << c.filename.toStdString();
        for (const Edit& edit : edits) {
            for (const bool existed : { true, false }) {
                const std::string name = c.filename.toStdString() + ", " + edit.name
                    + (existed ? ", over our file" : ", where there was none");
                // Both files go, not just the one under test, since the later check of the root's
                // entries expects a single name.
                for (const Configuration& any : configurations)
                    QFile::remove(pathOf(any.filename));
                if (existed) {
                    ASSERT_TRUE(c.save(std::nullopt).has_value()) << name;
                }

                const auto loaded = c.load();
                ASSERT_TRUE(loaded.has_value()) << name;
                EXPECT_EQ(loaded->has_value(), existed) << name;
                editElsewhere(edit.script, pathOf(c.filename), c.theirs);

                // When existed is false the loaded revision is empty, so this save claims that no
                // file is there and must still be refused once theirs has appeared.
                const auto saved = c.save(*loaded);
                ASSERT_FALSE(saved.has_value()) << name;
                EXPECT_EQ(libraryError(saved.error()), RecordLibraryError::conflict()) << name;
                EXPECT_EQ(readBytes(pathOf(c.filename)), c.theirs) << name;
                EXPECT_EQ(rootEntries(), QStringList { c.filename }) << name << ": nothing left beside it";
            }
        }
    }
    EXPECT_FALSE(QFileInfo::exists(recoveryRoot())) << "no conflict versions, nothing to keep";
    EXPECT_TRUE(fake.resolved().empty());
}

} // namespace
} // namespace velmora
