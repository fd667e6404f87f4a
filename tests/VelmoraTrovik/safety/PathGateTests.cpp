/*
 * Checks how PathGate resolves paths, decides whether one lies under another, and deletes
 * delivered audio. Containment compares resolved paths by component, and deletion builds on it: a
 * file must carry an accepted name in the temporary folder and lie outside the sample roots. The
 * roots arrive either as a list or through a provider function, and both forms are tried on real
 * files. A deletion answers with a plain bool, so the tests read the log or the disk to tell the
 * reasons apart.
 */
#include "VelmoraTrovik/safety/PathGate.h"

#include "SafetyTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class PathGateTest : public SafetyGateTest { };

TEST_F(PathGateTest, ContainmentFollowsLinksAndProtectsWholeComponents)
{
    makeDir(at("real/b/c"));
    makeDir(at("real/bc"));
    makeLink(at("real/b"), at("alias"));
    // The target is not created, so this link dangles. The table expects it to be followed all the
    // same: dangling/x counts as lying under gone.
    makeLink(at("gone/target"), at("dangling"));
    struct Case {
        const char* name;
        QString path;
        QString root;
        bool under;
    };
    // Links are resolved before a dot-dot is applied. For alias/../bc, alias becomes real/b, its
    // parent is real, and the result is real/bc; cleaning the text first would drop alias and give
    // a different folder. Parts that do not exist are kept as written, so path and root can be
    // compared before either has been created.
    const Case cases[] = {
        { "a root contains itself", at("real/b"), at("real/b"), true },
        { "sibling sharing a prefix", at("real/bc"), at("real/b"), false },
        { "child with a slash on the root", at("real/b/c"), at("real/b/"), true },
        { "child", at("real/b/c"), at("real/b"), true },
        { "everything is under /", at("real/bc"), QStringLiteral("/"), true },
        { "link to a folder meets the folder", at("alias/c"), at("real/b"), true },
        { "root given through a link", at("real/b/c/new.txt"), at("alias"), true },
        { "missing tail kept as written", at("real/b/no/such/file"), at("real/b/no"), true },
        { "dot-dot leaves the root", at("real/b/../bc/x"), at("real/b"), false },
        { "dot-dot through a link is physical", at("alias/../bc"), at("real/bc"), true },
        { "dangling link followed to its target", at("dangling/x"), at("gone"), true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathGate::isUnderRoot(c.path, c.root), c.under) << c.name;
    EXPECT_EQ(PathGate::resolvedPath(at("alias//c/./")), at("real/b/c"));
    // An empty path stays empty and does not turn into the working directory.
    EXPECT_EQ(PathGate::resolvedPath(QString()), QString());
}

TEST_F(PathGateTest, DeliveryAudioGoesOnlyFromTheTemporaryFolderAndNeverFromSampleRoots)
{
    const QString samples = temp() + QStringLiteral("/samples");
    const QString outside = at("elsewhere");
    struct Case {
        const char* name;
        QString path;
        bool removed;
        // Whether one log line is expected. The refused cases expect none: they answer false
        // without a receipt being published.
        bool receipt;
    };
    const Case cases[] = {
        { "session recording", temp() + "/velmora-session-1.wav", true, true },
        { "upper-case extension", temp() + "/velmora-session-2.WAV", true, true },
        { "prefix is case-sensitive", temp() + "/Velmora-session-3.wav", false, false },
        { "other extension", temp() + "/velmora-session-4.m4a", false, false },
        { "inside a sample root below the temporary folder", samples + "/velmora-session-5.wav", false,
            false },
        { "outside the temporary folder", outside + "/velmora-session-6.wav", false, false },
    };
    for (const Case& c : cases) {
        // The file has to exist in the refused cases too, otherwise its presence after the call
        // would prove nothing.
        writeFile(c.path);
        m_log.clear();
        EXPECT_EQ(PathGate::permanentlyDeleteDeliveryAudioIfAllowed(c.path, { samples }, temp(), m_files),
            c.removed)
            << c.name;
        EXPECT_EQ(present(c.path), !c.removed) << c.name;
        EXPECT_EQ(m_log.lines().size(), c.receipt ? 1u : 0u) << c.name;
    }
    // Gone already: the gate reports it missing and the answer is false.
    m_log.clear();
    EXPECT_FALSE(
        PathGate::permanentlyDeleteDeliveryAudioIfAllowed(cases[0].path, { samples }, temp(), m_files));
    ASSERT_EQ(m_log.lines().size(), 1u);
    EXPECT_TRUE(m_log.texts().first().contains("outcome=missing"));
}

TEST_F(PathGateTest, DeliveryAudioReportsFalseWhenThePlatformRefuses)
{
    const QString file = temp() + "/velmora-session-1.wav";
    writeFile(file);
    // Makes the removal itself fail although name and place are accepted. The bool is false for a
    // failure as well as for a refusal.
    m_files.removeItemError = FileError::fromErrno(EBUSY, FileAccess::write, file);
    EXPECT_FALSE(PathGate::permanentlyDeleteDeliveryAudioIfAllowed(file, {}, temp(), m_files));
    EXPECT_TRUE(present(file));
}

TEST_F(PathGateTest, ProviderFormUsesTheGivenSampleRootsOnce)
{
    const QString samples = temp() + "/journal";
    makeDir(samples);
    makeLink(samples, at("journal-alias"));
    // Returns one folder under two spellings. The expected list has a single entry, so duplicates
    // are dropped after links are resolved, not by comparing the text.
    const PathGate::SampleRootsProvider roots = [&] { return QStringList { samples, at("journal-alias") }; };
    EXPECT_EQ(PathGate::deliveryAudioSampleRoots(roots), QStringList { samples });

    const QString kept = samples + "/velmora-session-1.wav";
    const QString dropped = temp() + "/velmora-session-2.wav";
    writeFile(kept);
    writeFile(dropped);
    // Both files have accepted names in the temporary folder; they differ only in that kept lies
    // in a sample root. This form takes no temporary folder from the caller.
    EXPECT_FALSE(PathGate::permanentlyDeleteDeliveryAudioIfAllowed(kept, roots, m_files));
    EXPECT_TRUE(PathGate::permanentlyDeleteDeliveryAudioIfAllowed(dropped, roots, m_files));
    EXPECT_TRUE(present(kept));
    EXPECT_FALSE(present(dropped));

    // An empty provider does not mean "no sample roots": the default folder in the data folder is
    // protected instead.
    EXPECT_EQ(PathGate::deliveryAudioSampleRoots({}), QStringList { support() + "/session-samples" });
}

TEST_F(PathGateTest, TwoCallersKeepTheirOwnSampleRoots)
{
    // A test recorder beside the application's: each keeps only its own files.
    const QString first = temp() + "/first-samples";
    const QString second = temp() + "/second-samples";
    makeDir(first);
    makeDir(second);
    const PathGate::SampleRootsProvider firstRoots = [&] { return QStringList { first }; };
    const PathGate::SampleRootsProvider secondRoots = [&] { return QStringList { second }; };
    const QString inFirst = first + "/velmora-session-1.wav";
    const QString inSecond = second + "/velmora-session-2.wav";
    writeFile(inFirst);
    writeFile(inSecond);

    EXPECT_FALSE(PathGate::permanentlyDeleteDeliveryAudioIfAllowed(inFirst, firstRoots, m_files));
    EXPECT_FALSE(PathGate::permanentlyDeleteDeliveryAudioIfAllowed(inSecond, secondRoots, m_files));
    EXPECT_TRUE(present(inFirst));
    EXPECT_TRUE(present(inSecond));
    // The file refused under firstRoots goes once secondRoots is passed. Protection comes from the
    // roots of the current call, and nothing is remembered from an earlier one.
    EXPECT_TRUE(PathGate::permanentlyDeleteDeliveryAudioIfAllowed(inFirst, secondRoots, m_files));
    EXPECT_FALSE(present(inFirst));
    EXPECT_TRUE(present(inSecond));
}

} // namespace
