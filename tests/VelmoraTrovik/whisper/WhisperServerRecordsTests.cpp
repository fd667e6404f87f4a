/*
 * Checks against real child processes that a leftover server is killed only when its note still
 * describes the very same process, and that its note is removed either way. Each test starts a
 * `sleep`, has its pid noted as a JSON file in the fixture's temporary directory, and then
 * rewrites that file, ends the process or ends the note. The file is the only link between
 * noteStarted and endLeftovers, so any edit must come between those two calls.
 */
#include "VelmoraTrovik/engines/whisper/WhisperServerRecords.h"

#include "VelmoraBase/process/ProcessIdentity.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The 300 seconds far outlast the 20 second waits below, so a sleeper that finishes within a test
// was ended by a signal. Gives null when the start fails, which callers must assert on before they
// ask for the pid.
std::unique_ptr<ProcessSupervisor> startSleeper()
{
    ProcessLaunch launch;
    launch.program = QStringLiteral("sleep");
    launch.arguments = { QStringLiteral("300") };
    launch.environment = ProcessLaunch::currentEnvironment({ QStringLiteral("PATH") });
    auto started = ProcessSupervisor::start(std::move(launch), {}, Clock::system());
    return started ? std::move(*started) : nullptr;
}

// A missing file and broken JSON both give an empty object, so a lookup of the pid then yields 0
// and fails the comparison.
QJsonObject readNote(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Truncates, so a shorter note leaves no tail of the old one, and closes the file on return, so
// the bytes are on disk before endLeftovers reads them. A failed ASSERT leaves only this helper,
// not the calling test.
void writeNote(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class WhisperServerRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    GateFileManager files { [] { return AppLanguage::en; } };
};

TEST_F(WhisperServerRecordsTest, OnlyTheVeryProcessNotedIsEndedAndEveryNoteGoes)
{
    const WhisperServerRecords records(dir.path(), files);
    struct Case {
        const char* name;
        // Changes the note the way a reused pid or a damaged file would.
        std::function<QByteArray(QJsonObject)> note;
        bool ended;
    };
    const std::vector<Case> cases = {
        { "the server itself", [](QJsonObject note) { return QJsonDocument(note).toJson(); }, true },
        { "a later process under the same pid",
            [](QJsonObject note) {
                // The ticks are kept as a decimal string. One more is enough to mean another
                // process: a note of 5000 becomes 5001 while the pid and the executable still
                // match.
                note.insert(QStringLiteral("startTicks"),
                    QString::number(note.value(QStringLiteral("startTicks")).toString().toULongLong() + 1));
                return QJsonDocument(note).toJson();
            },
            false },
        { "another program under the same pid",
            [](QJsonObject note) {
                // Here the pid and the start ticks still match, so the executable alone must
                // prevent the signal.
                note.insert(QStringLiteral("executable"), QStringLiteral("/opt/other/whisper-server"));
                return QJsonDocument(note).toJson();
            },
            false },
        { "an unreadable note", [](QJsonObject) { return QByteArray("{\"pid\":"); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<ProcessSupervisor> sleeper = startSleeper();
        ASSERT_TRUE(sleeper);
        ASSERT_TRUE(records.noteStarted(sleeper->pid()));
        const QString note = records.notePath(sleeper->pid());
        EXPECT_EQ(readNote(note).value(QStringLiteral("pid")).toInteger(), sleeper->pid());
        writeNote(note, c.note(readNote(note)));

        const QList<qint64> signalled = records.endLeftovers();
        EXPECT_EQ(signalled.contains(sleeper->pid()), c.ended);
        EXPECT_FALSE(QFile::exists(note));
        if (c.ended) {
            // The signal in the result tells a kill from a sleeper that ran out by itself.
            const std::optional<ProcessResult> result = sleeper->waitForFinished(20s);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->signal, SIGKILL);
        } else {
            EXPECT_TRUE(sleeper->isRunning());
        }
    }
}

TEST_F(WhisperServerRecordsTest, ANoteOfAServerThatHasEndedIsDroppedWithoutASignal)
{
    const WhisperServerRecords records(dir.path(), files);
    qint64 pid = 0;
    {
        const std::unique_ptr<ProcessSupervisor> sleeper = startSleeper();
        ASSERT_TRUE(sleeper);
        pid = sleeper->pid();
        ASSERT_TRUE(records.noteStarted(pid));
        sleeper->kill();
        ASSERT_TRUE(sleeper->waitForFinished(20s));
    }
    // The wait above has reaped the child, so nothing is left under its pid; a pid already in use
    // again would make the next checks meaningless.
    ASSERT_FALSE(ProcessIdentity::of(pid));
    EXPECT_TRUE(records.endLeftovers().isEmpty());
    EXPECT_FALSE(QFile::exists(records.notePath(pid)));

    // Ending a noted server drops its note.
    const std::unique_ptr<ProcessSupervisor> sleeper = startSleeper();
    ASSERT_TRUE(sleeper);
    ASSERT_TRUE(records.noteStarted(sleeper->pid()));
    // Only the note goes: the process itself is left running, as the last check shows.
    records.noteEnded(sleeper->pid());
    EXPECT_FALSE(QFile::exists(records.notePath(sleeper->pid())));
    EXPECT_TRUE(sleeper->isRunning());
}

} // namespace
} // namespace velmora
