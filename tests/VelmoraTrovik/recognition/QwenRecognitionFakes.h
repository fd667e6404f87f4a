#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "support/FakeExecutable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <atomic>

#include <functional>
#include <memory>

namespace velmora::test {

inline RecognitionCandidate candidateOf(const QString& text)
{
    RecognitionCandidate candidate;
    candidate.text = text;
    return candidate;
}

// Shell lines every fake model process starts with: it notes in
// `ledger`/overlaps when another fake model process is still alive, then
// registers itself as live. The process removes its entry before it exits.
inline QString modelProcessPrologue(const QString& ledger)
{
    return QStringLiteral("ledger='%1'\n"
                          "for f in \"$ledger\"/live-*; do\n"
                          "  [ -e \"$f\" ] || continue\n"
                          "  kill -0 \"${f##*-}\" 2>/dev/null && echo \"$$ met ${f##*-}\" >> \"$ledger/overlaps\"\n"
                          "done\n"
                          "echo $$ >> \"$ledger/started\"\n"
                          "touch \"$ledger/live-$$\"\n")
        .arg(ledger);
}

// A live Qwen helper stand-in: a real child process that stays up until it
// is stopped, with answers and timings the test scripts.
class FakeLiveAsr final : public QwenLiveAsr {
public:
    FakeLiveAsr(QString helperProgram, Clock& clock) : helperProgram(std::move(helperProgram)), clock(clock) { }
    ~FakeLiveAsr() override
    {
        if (process)
            process->kill();
    }

    QString helperProgram;
    Clock& clock;
    std::shared_ptr<ProcessSupervisor> process;
    std::shared_ptr<std::atomic<bool>> announced = std::make_shared<std::atomic<bool>>(false);
    bool ready = false;
    bool touching = false;
    std::optional<double> lastActivity;
    int launches = 0;
    int prepareCalls = 0;
    int transcribeCalls = 0;
    int shutdownCalls = 0;
    std::optional<TranscribeRequest> lastRequest;
    TranscribeResult answer = TranscribeResult::makeText(candidateOf(QStringLiteral("hello")), false);
    std::vector<QString> partials;
    std::optional<Timing> timing;
    // Runs inside transcribe(), before it answers.
    std::function<void()> duringTranscribe;

    bool running() const { return process && process->isRunning(); }

    ProcessState readProcessState() const override { return { ready && *announced, running(), touching }; }
    bool needsResidentWeightTouch(double minIdleSeconds) const override
    {
        return ready && *announced && running() && !touching
            && (!lastActivity || clock.monotonicSeconds() - *lastActivity >= minIdleSeconds);
    }
    QCoro::Task<bool> prepareOrTouchResidentWeights(double, CancellationToken cancel) override
    {
        ++prepareCalls;
        if (cancel.isCancelled())
            co_return false;
        ensureRunning();
        co_await untilAnnounced();
        ready = running();
        lastActivity = clock.monotonicSeconds();
        co_return ready;
    }
    QCoro::Task<TranscribeResult> transcribe(
        TranscribeRequest request, PartialHandler onPartial, CancellationToken) override
    {
        ++transcribeCalls;
        timing.reset();
        lastRequest = request;
        ensureRunning();
        co_await untilAnnounced();
        ready = running();
        if (onPartial) {
            for (const QString& text : partials)
                onPartial(candidateOf(text));
        }
        if (duringTranscribe)
            duringTranscribe();
        lastActivity = clock.monotonicSeconds();
        co_return answer;
    }
    std::optional<Timing> lastTiming() const override { return timing; }
    void shutdown() override
    {
        ++shutdownCalls;
        stop();
    }
    QCoro::Task<> shutdownAndWaitForExit(double) override
    {
        stop();
        if (auto child = process)
            co_await child->finished();
    }

private:
    void stop()
    {
        ready = false;
        if (process)
            process->terminate(std::chrono::milliseconds(500));
    }
    // The helper prints a line once it has registered itself.
    QCoro::Task<> untilAnnounced()
    {
        for (int i = 0; i < 400 && running() && !*announced; ++i)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
    void ensureRunning()
    {
        if (running())
            return;
        ProcessLaunch launch;
        launch.program = helperProgram;
        launch.environment = ProcessLaunch::currentEnvironment({ QStringLiteral("PATH") });
        announced = std::make_shared<std::atomic<bool>>(false);
        ProcessCallbacks callbacks;
        callbacks.onStandardOutputLine = [flag = announced](const QByteArray&) { flag->store(true); };
        auto started = ProcessSupervisor::start(std::move(launch), std::move(callbacks), Clock::system());
        if (started) {
            process = std::move(*started);
            ++launches;
        }
    }
};

// Fake programs of one test: a live helper that stays up until it is
// terminated, and a one-shot "interpreter" that writes `text` where the
// module road asks for it. Both take part in the ledger.
struct FakeQwenPrograms {
    QString ledger;
    QString helper;
    QString python;

    static FakeQwenPrograms write(const QString& directory, const QString& text)
    {
        FakeQwenPrograms programs;
        programs.ledger = QDir(directory).filePath(QStringLiteral("ledger"));
        QDir().mkpath(programs.ledger);
        const QString prologue = modelProcessPrologue(programs.ledger);
        programs.helper = FakeExecutable::write(directory, QStringLiteral("fake-qwen-helper"),
            QStringLiteral("trap 'rm -f \"$ledger/live-$$\"; exit 0' TERM\n") + prologue
                + QStringLiteral("echo ready\n"
                                 "while :; do sleep 0.02; done\n"));
        programs.python = FakeExecutable::write(directory, QStringLiteral("fake-python"),
            prologue
                + QStringLiteral("printf '%s\\n' \"$@\" > \"$ledger/args-$$\"\n"
                                 "out=''; prev=''\n"
                                 "for a in \"$@\"; do [ \"$prev\" = --output-path ] && out=\"$a\"; prev=\"$a\"; done\n"
                                 "sleep 0.05\n"
                                 "printf '%s' '%1' > \"$out.txt\"\n"
                                 "rm -f \"$ledger/live-$$\"\n")
                      .arg(text));
        return programs;
    }

    QString overlaps() const
    {
        QFile file(QDir(ledger).filePath(QStringLiteral("overlaps")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int started() const
    {
        QFile file(QDir(ledger).filePath(QStringLiteral("started")));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
};

// The dictation's audio file in `dir`, holding `contents`.
inline QString writeDictationAudio(const QDir& dir, const QByteArray& contents = {})
{
    QFile file(dir.filePath(QStringLiteral("dictation.wav")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return file.fileName();
}

// A sample folder in `dir` with an empty meta.json, as the sample recorder leaves it.
inline QString makeSampleDirectory(const QDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("sample"));
    QDir().mkpath(path);
    QFile meta(path + QStringLiteral("/meta.json"));
    EXPECT_TRUE(meta.open(QIODevice::WriteOnly));
    meta.write("{}");
    return path;
}

} // namespace velmora::test
