#include "support/ShareStandIn.h"

#include "support/SecondProcessRun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

namespace velmora::test {

namespace {

// Set in the second process to the road it runs.
constexpr char kRoadVariable[] = "VELMORA_SHARE_ROAD";

} // namespace

void runOnShareRoads(const std::function<void(const ShareRoad&)>& body, std::span<const ShareRoad> roads)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) {
        ADD_FAILURE() << "runOnShareRoads runs only inside a test";
        return;
    }
    // The second process takes this branch; without it, it would start further processes in turn.
    // The number is an index, so both processes must pass the same list: 2 means `roads[2]` in
    // each.
    if (qEnvironmentVariableIsSet(kRoadVariable)) {
        const int road = qEnvironmentVariableIntValue(kRoadVariable);
        ASSERT_GE(road, 0);
        ASSERT_LT(road, int(roads.size()));
        SCOPED_TRACE(roads[road].name);
        body(roads[road]);
        return;
    }
    for (int road = 0; road < int(roads.size()); ++road) {
        SCOPED_TRACE(roads[road].name);
        // A new folder for each road, so a report left by one run cannot be taken for the next
        // one's.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        SecondProcessRun run;
        run.environment = QProcessEnvironment::systemEnvironment();
        preloadShareStandIn(run.environment, roads[road]);
        run.environment.insert(QString::fromLatin1(kRoadVariable), QString::number(road));
        run.folder = folder.path();
        run.who = std::string("on the ") + roads[road].name;
        runTestInSecondProcess(*test, run);
        // GTEST_SKIP in the helper leaves only the helper, so the skip is looked for here and ends
        // the remaining roads. A failed road does not stop the loop.
        if (::testing::Test::IsSkipped())
            return;
    }
}

void preloadShareStandIn(QProcessEnvironment& environment, const ShareRoad& road, const QString& folder)
{
    const QString preloaded = environment.value(QStringLiteral("LD_PRELOAD"));
    environment.insert(QStringLiteral("LD_PRELOAD"),
        QStringLiteral(VELMORA_SHARE_STAND_IN) + (preloaded.isEmpty() ? QString() : QStringLiteral(":") + preloaded));
    // A sanitized build's runtime would refuse to come after the stand-in.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    environment.insert(QStringLiteral("VELMORA_SHARE_STAND_IN_LEASE_ERRNO"), QString::fromLatin1(road.leaseErrno));
    environment.insert(
        QStringLiteral("VELMORA_SHARE_STAND_IN_LINKS"), road.hardLinks ? QStringLiteral("on") : QStringLiteral("off"));
    environment.insert(QStringLiteral("VELMORA_SHARE_STAND_IN_EXCHANGE"),
        road.exchange ? QStringLiteral("on") : QStringLiteral("off"));
    environment.insert(
        QStringLiteral("VELMORA_SHARE_STAND_IN_FOLDER_LOCK"), QString::fromLatin1(road.folderLock));
    // Removed, not just left alone, since the environment passed in may carry a folder already.
    if (folder.isEmpty())
        environment.remove(QStringLiteral("VELMORA_SHARE_STAND_IN_FOLDER"));
    else
        environment.insert(QStringLiteral("VELMORA_SHARE_STAND_IN_FOLDER"), folder);
}

void shareFolderAt(const QString& folder)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet(kRoadVariable)) << "only in a run of runOnShareRoads";
    // Gives an empty string for a path that does not exist, so the folder must be created first;
    // symbolic links are resolved.
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    ASSERT_FALSE(resolved.isEmpty()) << folder.toStdString() << " does not exist";
    ::setenv("VELMORA_SHARE_STAND_IN_FOLDER", QFile::encodeName(resolved).constData(), 1);
}

} // namespace velmora::test
