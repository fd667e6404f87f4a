#pragma once

// A live session over a scripted microphone: the real capture start, the
// audio pipeline and the segment writer, with the test handing in buffers.

#include "LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QFile>

#include <mutex>

namespace velmora::test {

// A microphone whose buffers the test hands in; its tap may be fed from the
// test thread while the pipeline starts on a worker. Each pipeline opens an
// engine of its own, as the live capture does: a pipeline left over from an
// earlier capture (released late, on the worker that started it) stops only
// its own engine, never the newer capture's.
struct ScriptedMicrophone {
    struct Engine {
        AudioPipelineEngineOperations::TapBlock tap;
        bool running = false;
    };

    std::mutex lock;
    // The newest pipeline's engine, the one the test speaks into.
    std::shared_ptr<Engine> current;
    int starts = 0;
    // Every start fails, as with the microphone gone.
    bool startFails = false;
    std::function<void()> routeChanged;

    AudioPipelineEngineOperations operations()
    {
        const auto engine = std::make_shared<Engine>();
        {
            std::lock_guard guard(lock);
            current = engine;
        }
        AudioPipelineEngineOperations ops;
        ops.prepare = [] { return Result<void> {}; };
        ops.resolvedInputFormat = [] { return AudioFormat::float32(48000, 1); };
        ops.installTap = [this, engine](const std::optional<AudioFormat>&,
                             AudioPipelineEngineOperations::TapBlock block) {
            std::lock_guard guard(lock);
            engine->tap = std::move(block);
            return Result<void> {};
        };
        ops.removeTap = [this, engine] {
            std::lock_guard guard(lock);
            engine->tap = nullptr;
            return Result<void> {};
        };
        ops.start = [this, engine]() -> Result<void> {
            std::lock_guard guard(lock);
            ++starts;
            if (startFails)
                return std::unexpected(Error(TrovikError::audioSessionFailed(QStringLiteral("no device"))));
            engine->running = true;
            return Result<void> {};
        };
        ops.observeConfigurationChange = [this](std::function<void()> changed) {
            std::lock_guard guard(lock);
            routeChanged = std::move(changed);
            return std::make_unique<QObject>();
        };
        ops.isRunning = [this, engine] {
            std::lock_guard guard(lock);
            return engine->running;
        };
        ops.stop = [this, engine] {
            std::lock_guard guard(lock);
            engine->running = false;
        };
        ops.reset = [] { };
        return ops;
    }

    int startCount()
    {
        std::lock_guard guard(lock);
        return starts;
    }

    // The sound server moved the default input elsewhere.
    void changeRoute()
    {
        std::function<void()> changed;
        {
            std::lock_guard guard(lock);
            changed = routeChanged;
        }
        if (changed)
            changed();
    }

    bool isRunning()
    {
        std::lock_guard guard(lock);
        return current && current->running && current->tap;
    }

    // Tenths of a second of loud audio.
    void speak(int tenths)
    {
        AudioPipelineEngineOperations::TapBlock block;
        {
            std::lock_guard guard(lock);
            if (current)
                block = current->tap;
        }
        for (int i = 0; i < tenths && block; ++i)
            block(constantBuffer(0.3f, 4800));
    }
};

class LiveCaptureTest : public CoordinatorTest {
protected:
    using Outcome = LongSessionRoadCoordinator::SegmentOutcome;

    LiveCaptureTest()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        QDir().mkpath(workFolder());
        QFile::setPermissions(workFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        hooks.liveTranscriptStoreFactory = [this] { return storeAt(newSessionDirectory()); };
        // The real capture start, without the engine warm-ups around it.
        hooks.audioCaptureStart = [this](QUuid id) { return probe.startAudioCaptureOnce(id); };
        hooks.liveSegmentText = [this](QString path, int index) -> QCoro::Task<Outcome> {
            recognised.push_back({ path, QFileInfo::exists(path) });
            if (outcomeFor)
                co_return outcomeFor(index);
            co_return Outcome::text(QStringLiteral("part%1").arg(index));
        };
        coordinator = makeLiveCoordinator();
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // Set before the first start: the test then holds that capture's
    // pipeline past its end, as a worker that started it may, and lets it go
    // when it likes.
    bool holdFirstPipeline = false;
    // Set: the store's writer is held from the next capture's journal
    // opening on, behind the session made on disk, in `journalHold`.
    bool holdsTheNextJournal = false;
    std::optional<StoreWriterHold> journalHold;
    std::shared_ptr<AudioPipeline> firstPipeline;

    QString workFolder() const { return home.root() + QStringLiteral("/work"); }

    // `adjust` may add operations of its own to the live ones.
    std::unique_ptr<LongSessionRoadCoordinator> makeLiveCoordinator(
        const std::function<void(LongSessionCoordinator::Operations&)>& adjust = {})
    {
        LongSessionCoordinator::Operations ops = operations();
        ops.makeLiveMicrophonePipeline = [this] {
            AudioPipeline::Environment environment { .interfaceLanguage = [] { return AppLanguage::en; } };
            environment.clock = &clock;
            environment.pause = [](Clock::Duration) {};
            auto made
                = std::make_shared<AudioPipeline>(microphone.operations(), nullptr, std::move(environment));
            if (holdFirstPipeline && !firstPipeline)
                firstPipeline = made;
            return made;
        };
        ops.liveWorkFolder = [this]() -> std::expected<QString, FileError> {
            if (std::exchange(holdsTheNextJournal, false))
                journalHold.emplace(probe.storeWriter(), false);
            return workFolder();
        };
        if (adjust)
            adjust(ops);
        return LongSessionCoordinatorTestAccess::make(
            hooks, dependencies(viewModel, initialAsr, whisper, std::move(ops)), nullptr, fileImportSeams);
    }

    // Starts a live session; the microphone proves itself with the first
    // half second of audio.
    void startRecording()
    {
        using namespace std::chrono_literals;
        auto starting = coordinator->startLive(std::nullopt, std::nullopt, LongSessionAudioSource::microphone);
        ASSERT_TRUE(waitUntil([&] { return microphone.isRunning(); }));
        microphone.speak(10);
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(20ms);
            return viewModel.phase() == LongSessionPhase::recording;
        }));
        QCoro::waitFor(std::move(starting));
    }

    // `seconds` of speech, the clock moving with it.
    void speakFor(int seconds)
    {
        using namespace std::chrono_literals;
        for (int s = 0; s < seconds; ++s) {
            microphone.speak(10);
            clock.advance(1s);
            QCoreApplication::processEvents();
        }
    }

    // `seconds` of silence, the clock moving with it, for the checks that
    // nothing follows from a quiet stretch.
    void expectNothingDuringSilence(int seconds)
    {
        using namespace std::chrono_literals;
        for (int s = 0; s < seconds; ++s) {
            clock.advance(1s);
            QCoreApplication::processEvents();
        }
    }

    // The shown session's store. A session put away as empty shows none: the
    // test then fails on the missing directory instead of copying the freed
    // one out of the emptied optional.
    Store sessionStore() const { return storeAt(viewModel.activeSessionDirectory().value()); }

    QStringList workFiles() const
    {
        return QDir(workFolder()).entryList({ QStringLiteral("velmora-long-*.wav") }, QDir::Files);
    }

    ScriptedMicrophone microphone;
    std::function<Outcome(int)> outcomeFor;
    std::vector<std::pair<QString, bool>> recognised;
};

} // namespace velmora::test
