/*
 * Checks the socket that reports the application's state to test clients, first on its own with a
 * counting reader and then inside a running TrovikApp. The client call blocks, so it goes to
 * another thread while the test thread keeps the event loop turning. Both socket tests use the
 * same path, and they create the private temporary folder before anything listens there.
 */
#include "VelmoraTrovik/app/AppStateQuery.h"
#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "VelmoraTrovik/app/TrovikApp.h"

#include "VelmoraBase/files/AppFolders.h"
#include "support/AppState.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

#include <sys/stat.h>

namespace velmora {
namespace {

// The client blocks; it runs beside the loop that answers it.
std::optional<test::AppState> queryWhileServing()
{
    // std::launch::async forces a separate thread; a deferred task would not run until get(), so
    // the wait below could not see it become ready.
    std::future<std::optional<test::AppState>> answer
        = std::async(std::launch::async, [] { return test::queryAppState(); });
    // A zero wait merely polls the future, so each pass gives control back to the loop that has to
    // serve the client.
    EXPECT_TRUE(test::waitUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return answer.get();
}

QString stateSocketPath()
{
    return AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolderPath() + u'/'
        + AppStateQuery::socketName();
}

TEST(AppStateQuery, OnlyTheVariableSetToOneEnablesIt)
{
    const struct {
        const char* value;
        bool enabled;
    } cases[] = { { "1", true }, { "", false }, { "0", false }, { "true", false }, { "yes", false } };
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VELMORA_TEST_STATE_QUERY"), QString::fromLatin1(c.value));
        EXPECT_EQ(AppStateQuery::isEnabled(environment), c.enabled) << c.value;
    }
    EXPECT_FALSE(AppStateQuery::isEnabled(QProcessEnvironment()));
}

TEST(AppStateQuery, EachConnectionGetsTheStateOfThatMomentOnASocketOnlyItsUserOpens)
{
    ASSERT_TRUE(AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolder());
    // Counts calls of the reader; an answer kept from the first connection would show up as 1 on
    // the second.
    int reads = 0;
    AppStateQuery query(stateSocketPath(), [&] {
        return QJsonObject { { QStringLiteral("reads"), ++reads } };
    });
    ASSERT_TRUE(query.isListening());
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(stateSocketPath()).constData(), &st), 0);
    // The mask keeps the nine permission bits; 0600 is read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (int expected : { 1, 2 }) {
        const std::optional<test::AppState> state = queryWhileServing();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->at("reads").toInt(), expected) << state->text();
    }
}

// The application answers with what it shows; without the variable it
// opens no socket at all.
TEST(AppStateQuery, TheApplicationAnswersOnlyWhenAskedTo)
{
    ASSERT_TRUE(AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolder());
    // A socket file left behind by an earlier run or test would make the absence check below fail
    // for an unrelated reason.
    QFile::remove(stateSocketPath());
    {
        TrovikApp app(test::standInAppOptions());
        EXPECT_FALSE(QFile::exists(stateSocketPath()));
    }

    TrovikApp::Options options = test::standInAppOptions();
    options.environment.insert(QStringLiteral("VELMORA_TEST_STATE_QUERY"), QStringLiteral("1"));
    TrovikApp app(std::move(options));
    const std::optional<test::AppState> state = queryWhileServing();
    ASSERT_TRUE(state);
    // The application under test lives in this same process, so the reported pid has to be the
    // test's own.
    EXPECT_EQ(state->at("pid").toInteger(), QCoreApplication::applicationPid());
    EXPECT_TRUE(state->is("launch.finished", false)) << state->text();
    EXPECT_TRUE(state->is("workbench.page", QStringLiteral("home"))) << state->text();
    EXPECT_TRUE(state->is("workbench.settings", false)) << state->text();
    EXPECT_TRUE(state->is("longSession.phase", QStringLiteral("idle"))) << state->text();
    EXPECT_TRUE(state->is("longSession.record.bound", false)) << state->text();
    EXPECT_TRUE(state->is("dictation.session", QStringLiteral("idle"))) << state->text();
    EXPECT_TRUE(state->is("museum.open", false)) << state->text();
    EXPECT_TRUE(state->is("usageGuide.shown", false)) << state->text();
    EXPECT_TRUE(state->at("coachmarks.completed").isArray()) << state->text();
}

} // namespace
} // namespace velmora
