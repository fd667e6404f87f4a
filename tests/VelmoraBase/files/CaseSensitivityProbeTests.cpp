#include "VelmoraBase/files/CaseSensitivityProbe.h"

#include "FileTestHelpers.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

TEST(CaseSensitivityProbe, AnswersForTheTestFileSystemAndCleansUp)
{
    QTemporaryDir dir;
    // The test folders live on ext4 or tmpfs, which tell case apart.
    const auto answer = CaseSensitivityProbe::probe(dir.path());
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
}

TEST(CaseSensitivityProbe, KeepsAnswersPerFolderButNotFailures)
{
    CaseSensitivityProbe probe;
    QTemporaryDir base;
    const QString folder = base.filePath("library");
    ASSERT_FALSE(probe.isCaseSensitive(folder)); // missing: an error, not remembered

    QDir(base.path()).mkpath("library");
    ASSERT_EQ(probe.isCaseSensitive(folder), true);

    // Once answered, the folder is not probed again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(probe.isCaseSensitive(folder), true);
    EXPECT_FALSE(CaseSensitivityProbe::probe(folder));
}
