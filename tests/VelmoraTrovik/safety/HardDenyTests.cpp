/*
 * Checks the rule that refuses system places and secrets before an allowlist can have its say.
 * Most cases ask the predicate directly and pass the home folder as an argument, so homes such as
 * /root can be tried without existing. The last test goes through the removing operations with
 * real files and a link, and shows that the refusal reaches the caller as a receipt or an error
 * while the file stays.
 */
#include "SafetyTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class HardDenyTest : public SafetyGateTest { };

TEST_F(HardDenyTest, SystemAndSecretPlacesAreRefusedByWholeComponent)
{
    // The folder and the link must exist on disk, because innocent-link/velmora-session-1.wav is
    // refused only once the link has been followed into .ssh.
    makeDir(home() + "/.ssh");
    makeDir(home() + "/projects");
    makeLink(home() + "/.ssh", temp() + "/innocent-link");
    struct Case {
        const char* name;
        QString path;
        bool denied;
    };
    // False means only that this rule does not object; a removal must still pass an allowlist.
    // Places match by whole component, so /usr covers /usr/local/bin/x but not /usrdata/x. Key
    // names match exactly and in any folder: id_rsa is refused even in the temporary folder, while
    // id_rsa.pub and ID_RSA are not. An empty path counts as refused.
    const Case cases[] = {
        { "empty path", QString(), true },
        { "file system root", "/", true },
        { "system file", "/etc/hosts", true },
        { "macOS system file", "/private/etc/hosts", true },
        { "below /usr", "/usr/local/bin/x", true },
        { "a name sharing the prefix", "/usrdata/x", false },
        { "kernel interfaces", "/proc/self/status", true },
        { "device nodes", "/dev/null", true },
        { "library folders", "/lib64/x", true },
        { "variable data", "/var/lib/x", true },
        { "root's home", "/root/x", true },
        { "the home folder itself", home(), true },
        { "the home folder with a slash", home() + "/", true },
        { ".ssh itself", home() + "/.ssh", true },
        { "below .ssh", home() + "/.ssh/config", true },
        { "a sibling of .ssh", home() + "/.sshbackup/x", false },
        { "keyrings", home() + "/.local/share/keyrings/login.keyring", true },
        { "browser profile", home() + "/.config/google-chrome/Default/Cookies", true },
        { "firefox profiles", home() + "/.mozilla/firefox/x", true },
        { "netrc file", home() + "/.netrc", true },
        { "macOS keychains in the home", home() + "/Library/Keychains/x", true },
        { "a link into .ssh", temp() + "/innocent-link/velmora-session-1.wav", true },
        { "ordinary project file", home() + "/projects/notes.md", false },
        { "private key name anywhere", temp() + "/id_rsa", true },
        { "key names are case-sensitive", temp() + "/ID_RSA", false },
        { "public key", temp() + "/id_rsa.pub", false },
        { "credential file name", temp() + "/.git-credentials", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gate::isSecretOrHardDeny(c.path, home()), c.denied) << c.name;
}

TEST_F(HardDenyTest, HomeInsideASystemPlaceKeepsItsOwnFilesReachable)
{
    // Homes under /root or /var/home: the place stays closed, the home's
    // own files are judged by the home rules.
    const QString varHome = QStringLiteral("/var/home/someone");
    // The home passed in opens an exception inside /var. It covers that home alone, so
    // /var/home/other/x below is still refused as a system path, and it does not lift the .ssh
    // rule.
    EXPECT_FALSE(Gate::isSecretOrHardDeny(varHome + "/.local/share/Velmora/x.tmp", varHome));
    EXPECT_TRUE(Gate::isSecretOrHardDeny(varHome + "/.ssh/config", varHome));
    EXPECT_TRUE(Gate::isSecretOrHardDeny(varHome, varHome));
    EXPECT_TRUE(Gate::isSecretOrHardDeny("/var/home/other/x", varHome));
    EXPECT_TRUE(Gate::isSecretOrHardDeny("/var/lib/x", varHome));
}

TEST_F(HardDenyTest, RootsOwnHomeAndUserFoldersInSystemPlacesStayReachable)
{
    // Root's home is /root itself; the cache and data folders may lie in a
    // system place of their own.
    const QString rootHome = QStringLiteral("/root");
    // Environment variables belong to the whole process, so the values are kept to be written back
    // for the tests that run later.
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CACHE_HOME", "/var/cache/someone");
    qputenv("XDG_DATA_HOME", "/var/lib/someone/share");
    struct Case {
        const char* name;
        QString path;
        bool denied;
    };
    // Each exception opens the contents of a folder and not the folder itself:
    // /var/cache/someone/whisper-models/x.bin is reachable, /var/cache/someone is not. The
    // keyrings rule follows the data folder to its new place, so moving XDG_DATA_HOME does not
    // expose them.
    const Case cases[] = {
        { "a downloaded model", "/root/.cache/whisper-models/ggml-base.bin", false },
        { "a partial download", "/root/.cache/whisper-models/ggml-base.bin.part", false },
        { "the product's data", "/root/.local/share/Velmora/x.tmp", false },
        { "root's home itself", rootHome, true },
        { "root's keys", "/root/.ssh/id_ed25519.old", true },
        { "root's keyrings", "/root/.local/share/keyrings/login.keyring", true },
        { "the cache folder's contents", "/var/cache/someone/whisper-models/x.bin", false },
        { "the data folder's contents", "/var/lib/someone/share/Velmora/x.tmp", false },
        { "keyrings in the data folder", "/var/lib/someone/share/keyrings/login.keyring", true },
        { "the cache folder itself", "/var/cache/someone", true },
        { "a sibling of the cache folder", "/var/cache/apt/x", true },
        { "other system places", "/etc/hosts", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gate::isSecretOrHardDeny(c.path, rootHome), c.denied) << c.name;
    // Must come after the loop, since the answers depend on the variables at the time of each
    // call. EXPECT_EQ does not leave the function on failure, so these lines also run after a
    // failed case.
    qputenv("XDG_CACHE_HOME", savedCache);
    qputenv("XDG_DATA_HOME", savedData);
}

TEST_F(HardDenyTest, EveryOperationRefusesASecretEvenWhenItsNameIsAllowed)
{
    // A session recording name inside .ssh reached through a link from the
    // temporary folder.
    makeDir(home() + "/.ssh");
    const QString target = home() + "/.ssh/velmora-session-1.wav";
    writeFile(target);
    makeLink(home() + "/.ssh", temp() + "/keys");
    const QString viaLink = temp() + "/keys/velmora-session-1.wav";

    // The receipt names the resolved target, not the link the caller passed.
    EXPECT_EQ(Gate::removePermanently(viaLink, m_files, temp()),
        receipt(target, Outcome::deniedSecret(), Gate::Reason::secretOrSystemHardDeny));
    // The temporary folder is given as a root, so the path as written lies below an admitted root.
    // The trash operation reports its refusal as a permission error, not as a receipt.
    const auto trashed = Gate::moveToTrash(viaLink, m_files, { temp() });
    ASSERT_FALSE(trashed);
    EXPECT_TRUE(isFileError(trashed.error(), FileErrorCode::NSFileWriteNoPermissionError));
    // home() is the true parent of .ssh and is passed as allowed, and the folder is not empty. The
    // outcome is still deniedSecret, so the secret rule is applied ahead of the parent and content
    // checks.
    EXPECT_EQ(Gate::removeEmptyDirectoryPermanently(home() + "/.ssh", m_files, { home() }).outcome,
        Outcome::deniedSecret());
    EXPECT_TRUE(present(target));
}

} // namespace
