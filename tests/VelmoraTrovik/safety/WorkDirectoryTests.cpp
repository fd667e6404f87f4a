/*
 * Checks which work directories the gate lets a caller claim, and when it deletes a claimed one. A
 * claim ties a path to a purpose and a parent folder; a later removal takes that claim, looks
 * through the tree and either deletes it or refuses. Most tests build a tree, claim it through the
 * fixture, in some cases change something in between, and then compare the result, the disk and
 * the log. The claim helper expects success, so claims that should be refused go straight to the
 * gate.
 */
#include "SafetyTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using Purpose = Gate::WorkDirectoryPurpose;
const QString kUuid = QStringLiteral("0A1B2C3D-4E5F-6789-ABCD-EF0123456789");

class WorkDirectoryTest : public SafetyGateTest {
protected:
    // Claims with the direct parent worked out from the path, for tests whose subject is the
    // removal.
    Gate::WorkDirectory claim(const QString& dir, Purpose purpose)
    {
        auto claimed = Gate::claimWorkDirectory(dir, purpose, PathGate::deletingLastComponent(dir), m_files);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the test goes on with a default WorkDirectory.
        EXPECT_TRUE(claimed) << dir.toStdString();
        return claimed.value_or(Gate::WorkDirectory {});
    }
};

TEST_F(WorkDirectoryTest, ClaimsNeedTheNameShapeARealDirectoryAndItsDirectParent)
{
    const QString staging = temp() + "/VelmoraUpdate-" + kUuid;
    makeDir(staging);
    // The directories that should be refused exist as well, so a refusal comes from the rule under
    // test and not from an absent path.
    makeDir(temp() + "/VelmoraUpdate-" + kUuid + "x");
    makeDir(at("bundle/.Velmora-update-") + kUuid);
    makeDir(at("bundle/.Velmora-update-") + kUuid + ".app");
    makeDir(at("base/.record-import-staging/") + kUuid);
    makeDir(at("base/other/") + kUuid);
    makeDir(at("sessions/.") + kUuid + ".seeding");
    makeDir(at("sessions/") + kUuid + ".seeding");
    // The name has the right shape and the target is a directory that can itself be claimed, which
    // leaves the link as the reason to refuse. It needs another UUID because staging already holds
    // the first name.
    makeLink(staging, temp() + "/VelmoraUpdate-" + QStringLiteral("11111111-2222-3333-4444-555555555555"));
    // Two kinds of link above a directory: runtime-alias is an ancestor of the parent folder,
    // while temp-alias is the parent folder itself. The first is accepted and resolved, the second
    // refused.
    makeLink(m_home.runtimeDir(), at("runtime-alias"));
    makeLink(temp(), at("temp-alias"));

    struct Case {
        const char* name;
        QString path;
        Purpose purpose;
        QString parent;
        bool claimed;
    };
    // Most refusals differ from an accepted case in one respect. With the right purpose and
    // parent, ".Velmora-update-" plus the UUID is claimed, but adding ".app" makes it fail; a bare
    // UUID is claimed for an import inside ".record-import-staging" but not inside "other".
    const Case cases[] = {
        { "update staging", staging, Purpose::updateStaging, temp(), true },
        { "trailing character", staging + "x", Purpose::updateStaging, temp(), false },
        { "wrong purpose for the name", staging, Purpose::emptyCapture, temp(), false },
        { "incoming copy", at("bundle/.Velmora-update-") + kUuid, Purpose::updateIncoming, at("bundle"),
            true },
        { "incoming copy named as a bundle", at("bundle/.Velmora-update-") + kUuid + ".app",
            Purpose::updateIncoming, at("bundle"), false },
        { "import staging", at("base/.record-import-staging/") + kUuid, Purpose::importStaging,
            at("base/.record-import-staging"), true },
        { "import staging in another folder", at("base/other/") + kUuid, Purpose::importStaging,
            at("base/other"), false },
        { "guide being seeded", at("sessions/.") + kUuid + ".seeding", Purpose::starterGuideSeeding,
            at("sessions"), true },
        { "guide seeding folder not hidden", at("sessions/") + kUuid + ".seeding",
            Purpose::starterGuideSeeding, at("sessions"), false },
        { "a session folder taken for a seeding one", at("base/other/") + kUuid, Purpose::starterGuideSeeding,
            at("base/other"), false },
        { "parent given as the grandparent", at("base/other/") + kUuid, Purpose::emptyCapture, at("base"),
            false },
        { "a link to a directory", temp() + "/VelmoraUpdate-11111111-2222-3333-4444-555555555555",
            Purpose::updateStaging, temp(), false },
        { "a parent that is itself a link", at("temp-alias/VelmoraUpdate-") + kUuid, Purpose::updateStaging,
            at("temp-alias"), false },
    };
    // bool() asks whether the expected holds a value; the name in the message tells which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(bool(Gate::claimWorkDirectory(c.path, c.purpose, c.parent, m_files)), c.claimed) << c.name;

    // Through a linked parent the claim records the resolved paths.
    const auto viaLink = Gate::claimWorkDirectory(at("runtime-alias/velmora/VelmoraUpdate-") + kUuid,
        Purpose::updateStaging, at("runtime-alias/velmora"), m_files);
    // Fatal, because the next lines dereference the result.
    ASSERT_TRUE(viaLink);
    // The claim was asked for through runtime-alias but holds the real path, so a removal does not
    // depend on the link staying as it is.
    EXPECT_EQ(viaLink->url, staging);
    EXPECT_EQ(viaLink->parent, temp());
    EXPECT_TRUE(m_log.lines().empty()) << "claims publish nothing";
}

struct TreeCase {
    const char* name;
    Purpose purpose;
    QString dirName;
    // Relative path -> bytes; a trailing "/" makes a folder, "->" a link.
    std::vector<std::pair<QString, QByteArray>> items;
    // False means the removal must refuse and leave the whole tree in place.
    bool removed;
};

TEST_F(WorkDirectoryTest, TreesAreRemovedOnlyWhenThePurposeAdmitsEveryItem)
{
    const QString staging = "VelmoraUpdate-" + kUuid;
    // A real folder for the links to point at, so that no row is refused merely because its link
    // dangles.
    const QString harmless = at("link-target");
    makeDir(harmless);
    // A count of 0 goes with a session without text, and the title does not stand in the way. The
    // row with a structuredCharacterCount of 3 shows the opposite.
    const QByteArray manifest0 = R"({"rawCharacterCount":0,"title":"x"})";
    // Names, kinds and contents each decide some rows. "started" passes as a file but not as a
    // folder, and an empty "clean.txt" still blocks a manual note. A "raw.txt" of " \n\t" counts
    // as empty while "a" does not. Subfolders are admitted under "recovery" but not under
    // "segments". For a guide being seeded text is no obstacle: a manifest counting 900 characters
    // is removed, and the names of the files decide.
    const std::vector<TreeCase> cases = {
        { "complete update staging", Purpose::updateStaging, staging,
            { { "Velmora/bin/velmora", "elf" }, { "Velmora/share/", {} }, { "Velmora.tar.gz", "package" },
                { "install-update.sh", "#!/bin/sh" } },
            true },
        { "staging the new version said it started from", Purpose::updateStaging, staging,
            { { "Velmora/bin/velmora", "elf" }, { "install-update.sh", "#!/bin/sh" }, { "started", {} } },
            true },
        { "a folder where the start is told", Purpose::updateStaging, staging, { { "started/", {} } },
            false },
        { "unpacked tree holding a link", Purpose::updateStaging, staging,
            { { "Velmora/bin/velmora", "elf" }, { "Velmora/lib->", harmless.toUtf8() } }, false },
        { "stray note", Purpose::updateStaging, staging,
            { { "Velmora.tar.gz", "package" }, { "notes.txt", "x" } }, false },
        { "a folder in the package's place", Purpose::updateStaging, staging,
            { { "Velmora.tar.gz/inner", "x" } }, false },
        { "a former disk image layout", Purpose::updateStaging, staging,
            { { "Velmora.app/bin/velmora", "elf" }, { "mounted/", {} } }, false },
        { "incoming bundle of anything", Purpose::updateIncoming, ".Velmora-update-" + kUuid,
            { { "a/b/c.txt", "x" }, { "d/", {} } }, true },
        { "link even in an incoming bundle", Purpose::updateIncoming, ".Velmora-update-" + kUuid,
            { { "a/b->", harmless.toUtf8() } }, false },
        { "empty manual note", Purpose::emptyManualNote, kUuid,
            { { "manifest.json", manifest0 }, { "raw.txt", " \n\t" } }, true },
        { "note with one letter", Purpose::emptyManualNote, kUuid, { { "raw.txt", "a" } }, false },
        { "note whose manifest counts characters", Purpose::emptyManualNote, kUuid,
            { { "manifest.json", R"({"structuredCharacterCount":3})" } }, false },
        { "clean text in a manual note", Purpose::emptyManualNote, kUuid, { { "clean.txt", "" } }, false },
        { "empty capture with recovery audio", Purpose::emptyCapture, kUuid,
            { { "manifest.json", manifest0 }, { "recovery/segment.wav", "RIFF" },
                { "recovery/sub/part.wav", "RIFF" } },
            true },
        { "recovery audio in capitals", Purpose::emptyCapture, kUuid, { { "recovery/segment.WAV", "RIFF" } },
            false },
        { "recovery notes", Purpose::emptyCapture, kUuid, { { "recovery/notes.txt", "x" } }, false },
        { "new file import with its source and slices", Purpose::emptyImport, kUuid,
            { { "manifest.json", manifest0 }, { "raw.txt", "\n" }, { "source_audio.mp3", "ID3" },
                { "segments/slice_000_0_587.wav", "RIFF" }, { "segments/resume_001_587_1190.wav", "RIFF" } },
            true },
        { "file import that kept text", Purpose::emptyImport, kUuid,
            { { "raw.txt", "第一段" }, { "source_audio.mp3", "ID3" } }, false },
        { "file import with a note in its segments", Purpose::emptyImport, kUuid,
            { { "segments/notes.txt", "x" } }, false },
        { "file import with a nested segments folder", Purpose::emptyImport, kUuid,
            { { "segments/sub/slice.wav", "RIFF" } }, false },
        { "file import with recovery audio", Purpose::emptyImport, kUuid,
            { { "recovery/segment.wav", "RIFF" } }, false },
        { "guide cut short while being seeded", Purpose::starterGuideSeeding, "." + kUuid + ".seeding",
            { { "manifest.json", R"({"rawCharacterCount":900})" }, { "raw.edited.txt", "# Guide" },
                { "raw.txt.tmp", "# Gu" } },
            true },
        { "seeding folder holding a subfolder", Purpose::starterGuideSeeding, "." + kUuid + ".seeding",
            { { "raw.txt", "x" }, { "segments/", {} } }, false },
        { "seeding folder holding other files", Purpose::starterGuideSeeding, "." + kUuid + ".seeding",
            { { "raw.txt", "x" }, { "clean.txt", "y" } }, false },
        { "import staging of session files", Purpose::importStaging, kUuid,
            { { "raw.txt", "text" }, { "record-archive.json", "{}" } }, true },
        { "import staging with a subfolder", Purpose::importStaging, kUuid,
            { { "raw.txt", "t" }, { "sub/", {} } }, false },
    };
    for (const TreeCase& c : cases) {
        // An import staging folder can be claimed only under a parent of this name; the other
        // purposes used here accept a plain folder.
        const QString parent
            = c.purpose == Purpose::importStaging ? at("base/.record-import-staging") : at("work");
        const QString dir = parent + "/" + c.dirName;
        // Many rows share the same directory name, so the tree left by a refused row would
        // otherwise mix with the next one.
        QDir(dir).removeRecursively();
        makeDir(dir);
        QStringList made;
        for (const auto& [relative, bytes] : c.items) {
            // The two-character mark is cut off to get the link's own path, and the item's bytes
            // are its target: "a/b->" makes a link at "a/b".
            if (relative.endsWith("->"))
                makeLink(QString::fromUtf8(bytes), dir + "/" + relative.chopped(2));
            else if (relative.endsWith('/'))
                makeDir(dir + "/" + relative);
            else
                writeFile(dir + "/" + relative, bytes);
            made.append(dir + "/" + (relative.endsWith("->") ? relative.chopped(2) : relative));
        }
        const Gate::WorkDirectory claimed = claim(dir, c.purpose);
        // Drops the lines of earlier rows, so the exact comparison below sees this removal alone.
        m_log.clear();
        const auto result = Gate::removeClaimedWorkDirectory(claimed, m_files);
        EXPECT_EQ(bool(result), c.removed) << c.name;
        EXPECT_EQ(present(dir), !c.removed) << c.name;
        if (!c.removed) {
            // One item out of place must save the others too: next to "notes.txt", the package
            // that would be admitted by itself has to survive. This shows that the whole tree is
            // checked before the first deletion.
            for (const QString& item : made)
                EXPECT_TRUE(present(item)) << c.name << ": nothing is deleted before a refusal";
            // A refusal logs a single line naming the claimed directory, with no receipt for the
            // items inside.
            EXPECT_EQ(m_log.texts(),
                QStringList { "ExecuteSafetyGate: fail mode=permanent reason=owned-directory-cleanup-refused "
                              "err=ownership-or-content-check-failed path="
                    + dir })
                << c.name;
        }
    }
}

// The order matters because a folder can be removed only once it is empty: both files go first,
// then "recovery/a", then "recovery", then the claimed directory.
TEST_F(WorkDirectoryTest, ReceiptsOfARemovalNameFilesThenFoldersDeepestFirst)
{
    const QString dir = at("work/") + kUuid;
    writeFile(dir + "/manifest.json", "{}");
    writeFile(dir + "/recovery/a/x.wav", "RIFF");
    const Gate::WorkDirectory claimed = claim(dir, Purpose::emptyCapture);
    m_log.clear();
    ASSERT_TRUE(Gate::removeClaimedWorkDirectory(claimed, m_files));
    const QString ok = "ExecuteSafetyGate: ok mode=permanent outcome=removed path=";
    EXPECT_EQ(m_log.texts(),
        (QStringList { ok + dir + "/manifest.json", ok + dir + "/recovery/a/x.wav", ok + dir + "/recovery/a",
            ok + dir + "/recovery", ok + dir }));

    // Gone already: one "missing" receipt and success.
    m_log.clear();
    // The same claim is used again, so a caller may repeat a removal that has already succeeded.
    EXPECT_TRUE(Gate::removeClaimedWorkDirectory(claimed, m_files));
    EXPECT_EQ(
        m_log.texts(), QStringList { "ExecuteSafetyGate: ok mode=permanent outcome=missing path=" + dir });
}

TEST_F(WorkDirectoryTest, ARecreatedDirectoryIsNotTheClaimedOne)
{
    const QString dir = at("work/") + kUuid;
    writeFile(dir + "/raw.txt", "");
    const Gate::WorkDirectory claimed = claim(dir, Purpose::emptyManualNote);
    // Kept alive under another name so the new folder cannot reuse its inode.
    ASSERT_TRUE(QDir().rename(dir, dir + "-old"));
    // The new directory has the same path and the same admissible content as the old one, so a
    // check of name and items alone would let it through. The claim has to remember which
    // directory it was made for.
    writeFile(dir + "/raw.txt", "");
    const auto result = Gate::removeClaimedWorkDirectory(claimed, m_files);
    ASSERT_FALSE(result);
    // The refusal reaches the caller as a write permission error, although the file system denied
    // nothing.
    EXPECT_TRUE(isFileError(result.error(), FileErrorCode::NSFileWriteNoPermissionError));
    EXPECT_TRUE(present(dir + "/raw.txt"));
}

TEST_F(WorkDirectoryTest, AFileChangedAfterTheWalkStopsTheRemovalThere)
{
    const QString dir = at("work/") + kUuid;
    writeFile(dir + "/recovery/a.wav", "RIFF-a");
    writeFile(dir + "/recovery/b.wav", "RIFF-b");
    const Gate::WorkDirectory claimed = claim(dir, Purpose::emptyCapture);
    // The walk reads every item's attributes once; the next read of the
    // second file comes just before its removal.
    m_files.resetReadCounts();
    // The hook captures dir by reference, so it must not run after the test body has ended. It is
    // set after the claim and the reset, which keeps reads made by the claim out of the count.
    m_files.afterAttributes = [&](const QString& path, int previous) {
        // The value 2 picks the third read of b.wav since the reset. The gate gets the attributes
        // as they were before the write, since the hook runs after they are read.
        if (path == dir + "/recovery/b.wav" && previous == 2) {
            QFile file(path);
            // ReadWrite without Truncate overwrites in place: "RIFF-a" style content of six bytes
            // stays six bytes long, so neither size nor inode gives the change away. The file is
            // closed at the end of this block, before the gate goes on.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.write("RIFF-X"); // same size, other bytes, same inode
        }
    };
    m_log.clear();
    const auto result = Gate::removeClaimedWorkDirectory(claimed, m_files);
    ASSERT_FALSE(result);
    EXPECT_TRUE(isFileError(result.error(), FileErrorCode::NSFileWriteNoPermissionError));
    // A removal that stops halfway is not rolled back: what was deleted before the change stays
    // deleted, and the caller gets an error with part of the tree left.
    EXPECT_FALSE(present(dir + "/recovery/a.wav")) << "removed before the change was seen";
    EXPECT_TRUE(present(dir + "/recovery/b.wav"));
    // One line for the file already removed and one for the refusal; the folders, which would come
    // after the files, get none.
    EXPECT_EQ(m_log.texts().size(), 2);
    EXPECT_TRUE(m_log.texts().last().contains("err=ownership-or-content-check-failed"));
}

TEST_F(WorkDirectoryTest, AListingErrorRemovesNothing)
{
    const QString dir = at("work/") + kUuid;
    writeFile(dir + "/raw.txt", "");
    const Gate::WorkDirectory claimed = claim(dir, Purpose::emptyManualNote);
    // Set after the claim, so that only the removal can meet it. The directory holds an empty
    // "raw.txt", which would be removed if the listing worked.
    m_files.enumerateError = FileError::fromErrno(EACCES, FileAccess::read, dir);
    const auto result = Gate::removeClaimedWorkDirectory(claimed, m_files);
    ASSERT_FALSE(result);
    // A read error and not the write permission error of a refusal, so a caller can tell a tree
    // that could not be listed from one that was turned down.
    EXPECT_TRUE(isFileError(result.error(), FileErrorCode::NSFileReadUnknownError));
    EXPECT_TRUE(present(dir + "/raw.txt"));
}

} // namespace
