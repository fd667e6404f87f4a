/*
 * Cuts a stream of audio buffers into WAVE segment files, with the file work done on one serial
 * executor. append() copies a buffer and queues it; the state writes it, asks the boundary clock
 * whether to cut, and on a cut closes the file and hands its path to onSegmentReady. A window of
 * the latest audio outlives each segment, and after a cut at the limit it becomes the start of the
 * next one. finish() returns the last path to its caller instead of using the callback, and
 * waitForDeliveries() waits for the completions handed out with the earlier ones. Segment metadata
 * is the part read from other threads, under its own lock.
 */
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"

#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegmentBoundary.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

#include <QUuid>

#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace velmora {

namespace {

// Limits the onWriteError callback only; each failure still reaches the log.
constexpr Clock::Duration kWriteErrorReportInterval = std::chrono::seconds(2);

} // namespace

// Everything the executor works on. Blocks hold it weakly, so a block that
// runs after the writer is gone does nothing.
struct LongSessionSegmentWriter::State {
    State(double target, double overlap, QString folder, Callbacks callbacks, GateFileManager& files,
        const Clock& clock, std::weak_ptr<SerialExecutor> executor)
        : targetSeconds(target)
        , overlapSeconds(overlap)
        , workFolder(std::move(folder))
        , callbacks(std::move(callbacks))
        , files(files)
        , clock(clock)
        , executor(std::move(executor))
        , boundary(freshBoundary())
    {
    }

    ~State()
    {
        // Nobody is left to take a segment: let every waiter go.
        for (const OneShot<bool>& waiter : deliveryWaiters)
            waiter.fulfil(true);
    }

    // Each segment needs a new clock, since elapsed time and first speech must not run over from
    // the one before.
    LongSessionLiveSegmentBoundary freshBoundary() const
    {
        LongSessionLiveSegmentBoundary clock;
        clock.softLimitSeconds = targetSeconds;
        return clock;
    }

    // Must stay declared before `boundary`: members are initialised in order of declaration, and
    // freshBoundary() reads this one.
    const double targetSeconds;
    const double overlapSeconds;
    const QString workFolder;
    const Callbacks callbacks;
    GateFileManager& files;
    const Clock& clock;
    // Weak, because a running block may hold the last reference to the state. Owning the executor
    // would then let its own thread destroy it.
    const std::weak_ptr<SerialExecutor> executor;
    // Set right after construction, for the completions handed out.
    std::weak_ptr<State> self;
    // Set right after construction: how the segment files' names begin.
    QString filePrefix = kSegmentPrefix;

    // Executor only.
    std::unique_ptr<WavFile> file;
    // The path of the open segment, set and cleared together with the segment's counts.
    std::optional<QString> url;
    qint64 frames = 0;
    // Frames that came through write(), without the carried overlap; the segment's new duration is
    // taken from them.
    qint64 newFrames = 0;
    // The latest audio, up to overlapSeconds of it, in a single format. overlapFrameCount is the
    // sum of the buffers' lengths and must change with them.
    std::deque<AudioPcmBuffer> overlapBuffers;
    qint64 overlapFrameCount = 0;
    // How much of the open segment was copied from the window when it was opened.
    qint64 carriedOverlapFrames = 0;
    double sampleRate = 1.0;
    LongSessionLiveSegmentBoundary boundary;
    // None stands for "long ago": the next failure is reported at once.
    std::optional<Clock::TimePoint> lastWriteErrorReportAt;
    // Segments given to onSegmentReady whose completion has not been counted yet.
    qint64 deliveries = 0;
    std::vector<OneShot<bool>> deliveryWaiters;

    // Guards the map alone, which the executor fills and takeMetadata() empties on the caller's
    // thread.
    std::mutex metadataLock;
    std::map<QString, Metadata> metadata;

    // A segment that began with the previous one's end and has heard no
    // speech since holds only words already handed on: recognised, they
    // would come back a second time (the end of a meeting repeated after
    // its stop). It is removed instead of handed on.
    bool onlyRepeatsOverlap() const { return file && carriedOverlapFrames > 0 && !boundary.firstSpeechSeconds; }

    void write(const AudioPcmBuffer& buffer);
    Result<void> open(const AudioFormat& format);
    // Removes the open segment, hands nothing on and empties the window.
    void abandon(const char* why);
    void close(bool carryOverlap);
    void storeMetadata();
    void resetSegment();
    void clearOverlap();
    void rememberForOverlap(const AudioPcmBuffer& buffer);
    void reportFailure(const Error& error);
    void closeFile();
    void segmentTaken();
};

void LongSessionSegmentWriter::State::write(const AudioPcmBuffer& buffer)
{
    const AudioFormat& format = buffer.format();
    // A file holds one format, so a change ends the segment. With no new frames there is nothing
    // to hand on and it is removed; otherwise it is closed without overlap, as the held audio
    // would not fit the next file.
    if (file && file->processingFormat() != format) {
        if (newFrames < 1)
            abandon("format change");
        else
            close(false);
    }
    if (!file) {
        if (auto opened = open(format); !opened) {
            reportFailure(opened.error());
            return;
        }
    }
    // A buffer that failed to write returns before the counts, the window and the boundary clock
    // take notice of it.
    if (auto written = file->write(buffer); !written) {
        reportFailure(written.error());
        return;
    }
    frames += buffer.frameLength();
    newFrames += buffer.frameLength();
    rememberForOverlap(buffer);
    if (callbacks.onAudioBufferWritten)
        callbacks.onAudioBufferWritten(buffer);
    // A success ends the run of failures, so the next failure is reported at once even within the
    // interval.
    lastWriteErrorReportAt.reset();

    const double duration = format.sampleRate > 0 ? double(buffer.frameLength()) / format.sampleRate : 0;
    const std::optional<LongSessionLiveSegmentBoundary::Cut> cut = boundary.append(duration, rms(buffer));
    if (!cut)
        return;
    // A cut at the limit can fall in the middle of speech, so the next segment starts with the end
    // of this one. Any other cut starts the next segment clean.
    close(*cut == LongSessionLiveSegmentBoundary::Cut::limit);
}

Result<void> LongSessionSegmentWriter::State::open(const AudioFormat& format)
{
    const QString name = filePrefix + UuidText::format(QUuid::createUuid()) + QStringLiteral(".wav");
    const QString path = PosixFile::join(workFolder, name);
    auto folder = PosixFile::openDirectory(workFolder);
    if (!folder)
        return std::unexpected(Error(folder.error()));
    auto fd = PosixFile::createExclusive(folder->get(), name, 0600, path);
    if (!fd)
        return std::unexpected(Error(fd.error()));
    auto created = WavFile::create(fd->release(), path, format);
    // The file already exists on disk by now, so it has to be removed here.
    if (!created) {
        (void)ExecuteSafetyGate::removePermanently(path, files, workFolder);
        return std::unexpected(created.error());
    }
    file = std::move(*created);
    url = path;
    frames = 0;
    newFrames = 0;
    sampleRate = format.sampleRate;

    // One buffer of another format empties the whole window. The break is needed, because clearing
    // invalidates the iterators of this loop.
    for (const AudioPcmBuffer& held : overlapBuffers) {
        if (held.format() != file->processingFormat()) {
            clearOverlap();
            break;
        }
    }
    // Read after the check above, so it is 0 when the window was dropped.
    carriedOverlapFrames = overlapFrameCount;
    for (const AudioPcmBuffer& held : overlapBuffers) {
        // Written straight to the file: the carried audio adds nothing to newFrames and does not
        // move the boundary clock. It also stays in the window until newer audio pushes it out.
        if (auto written = file->write(held); !written)
            return written;
        frames += held.frameLength();
    }
    return {};
}

void LongSessionSegmentWriter::State::abandon(const char* why)
{
    // Needs an open segment, which each caller has checked. The path is copied because
    // resetSegment() clears it.
    const QString abandoned = *url;
    file.reset();
    resetSegment();
    const ExecuteSafetyGate::Receipt receipt = ExecuteSafetyGate::removePermanently(abandoned, files, workFolder);
    TROVLOG_INFO(Trovlog::audio, "LongSession segment abandoned on %{public}s outcome=%{public}s", why,
        receipt.outcome.name());
    // What the window holds now follows words already handed on.
    clearOverlap();
}

void LongSessionSegmentWriter::State::close(bool carryOverlap)
{
    // Comes before any callback or metadata, so that a removed segment leaves no trace with the
    // listener.
    if (onlyRepeatsOverlap()) {
        abandon("silence after the carried overlap");
        return;
    }
    const std::optional<QString> closed = url;
    // The order matters: the metadata needs the counts that resetSegment() clears, and it must be
    // in the map, with the file closed, before the listener receives the path.
    storeMetadata();
    closeFile();
    if (callbacks.onSegmentBoundary)
        callbacks.onSegmentBoundary();
    resetSegment();
    if (!carryOverlap)
        clearOverlap();
    if (!closed || !callbacks.onSegmentReady)
        return;
    // The completion only posts to the executor, so a listener that calls it at once, inside the
    // callback, lowers the count after this block has ended.
    ++deliveries;
    // Holds nothing alive, so it may be called after the writer is gone and then does nothing.
    // Call it once per segment, since each call counts one delivery as taken.
    callbacks.onSegmentReady(*closed, [weakExecutor = executor, weakState = self]() {
        // Taking the segment may happen on any thread; the count lives on
        // the executor.
        if (const std::shared_ptr<SerialExecutor> executor = weakExecutor.lock()) {
            executor->post([weakState] {
                if (const std::shared_ptr<State> state = weakState.lock())
                    state->segmentTaken();
            });
        }
    });
}

void LongSessionSegmentWriter::State::segmentTaken()
{
    // A surplus completion must not push the count below zero.
    if (deliveries > 0)
        --deliveries;
    if (deliveries > 0)
        return;
    std::vector<OneShot<bool>> waiters;
    // The list is emptied before anyone is woken, so no waiter is fulfilled twice.
    waiters.swap(deliveryWaiters);
    for (const OneShot<bool>& waiter : waiters)
        waiter.fulfil(true);
}

void LongSessionSegmentWriter::State::storeMetadata()
{
    if (!url)
        return;
    Metadata entry;
    // Left unset when nothing was carried. 8000 carried frames at 16 kHz give 500 ms.
    if (carriedOverlapFrames >= 1)
        entry.overlapWithPreviousMilliseconds
            = int(std::lround(double(carriedOverlapFrames) / sampleRate * 1000.0));
    entry.newDurationSeconds = double(newFrames) / sampleRate;
    std::lock_guard lock(metadataLock);
    metadata[*url] = entry;
}

void LongSessionSegmentWriter::State::closeFile()
{
    if (!file)
        return;
    // A failure here goes to the log and not to onWriteError; the caller continues with its next
    // step.
    if (auto closed = file->close(); !closed)
        TROVLOG_ERROR(Trovlog::audio, "LongSession segment write failed: %{public}s",
            closed.error().message(AppLanguage::en));
    file.reset();
}

// Leaves the overlap window alone, so that the next segment can begin with it; a caller that does
// not want this calls clearOverlap() as well.
void LongSessionSegmentWriter::State::resetSegment()
{
    file.reset();
    url.reset();
    frames = 0;
    newFrames = 0;
    carriedOverlapFrames = 0;
    boundary = freshBoundary();
}

void LongSessionSegmentWriter::State::clearOverlap()
{
    overlapBuffers.clear();
    overlapFrameCount = 0;
}

void LongSessionSegmentWriter::State::rememberForOverlap(const AudioPcmBuffer& buffer)
{
    if (!(overlapSeconds > 0)) {
        clearOverlap();
        return;
    }
    // Comparing with the last buffer is enough, since this step keeps the whole window in one
    // format.
    if (!overlapBuffers.empty() && overlapBuffers.back().format() != buffer.format())
        clearOverlap();
    overlapBuffers.push_back(buffer);
    overlapFrameCount += buffer.frameLength();
    // With 0.5 s at 16 kHz, 8000 frames are kept. Three buffers of 3000 make 9000, so the oldest
    // loses its first 1000. A fourth makes 11000: the remaining 2000 of the oldest go entirely,
    // then 1000 of the next, which leaves 8000 again.
    const qint64 keep = qint64(overlapSeconds * buffer.format().sampleRate);
    while (overlapFrameCount > keep && !overlapBuffers.empty()) {
        const qint64 excess = overlapFrameCount - keep;
        AudioPcmBuffer& oldest = overlapBuffers.front();
        if (excess < qint64(oldest.frameLength())) {
            std::optional<AudioPcmBuffer> tail
                = copy(oldest, quint32(excess), quint32(qint64(oldest.frameLength()) - excess));
            // Without the copy the count cannot shrink, so the loop must end; the window stays a
            // little longer until the next buffer.
            if (!tail)
                break;
            oldest = std::move(*tail);
            overlapFrameCount -= excess;
        } else {
            // Subtracted before pop_front(), which destroys the buffer that `oldest` refers to.
            overlapFrameCount -= oldest.frameLength();
            overlapBuffers.pop_front();
        }
    }
}

void LongSessionSegmentWriter::State::reportFailure(const Error& error)
{
    TROVLOG_ERROR(
        Trovlog::audio, "LongSession segment write failed: %{public}s", error.message(AppLanguage::en));
    // Monotonic time, so that a change of the system clock neither hides nor repeats a report.
    // Failures at 0, 1 and 2 s with no success between them call back at 0 and 2.
    const Clock::TimePoint now = clock.monotonicNow();
    if (lastWriteErrorReportAt && now - *lastWriteErrorReportAt < kWriteErrorReportInterval)
        return;
    lastWriteErrorReportAt = now;
    if (callbacks.onWriteError)
        callbacks.onWriteError(error);
}

// The overlap is kept between 0 and the target length: with a target of 10, 12 becomes 10 and -1
// becomes 0. NaN is tested apart because comparisons with it are false, which would leave the
// result to the order of the arguments.
LongSessionSegmentWriter::LongSessionSegmentWriter(
    Configuration configuration, GateFileManager& files, const Clock& clock)
    : m_targetSeconds(configuration.targetSeconds)
    , m_overlapSeconds(std::isnan(configuration.overlapSeconds)
              ? 0.0
              : std::max(0.0, std::min(configuration.overlapSeconds, configuration.targetSeconds)))
    , m_executor(std::make_shared<SerialExecutor>(kExecutorName))
{
    m_state = std::make_shared<State>(m_targetSeconds, m_overlapSeconds, std::move(configuration.workFolder),
        std::move(configuration.callbacks), files, clock, m_executor);
    // Cannot be done in the state's constructor, where no shared pointer exists yet. No block has
    // been queued at this point, so these assignments need no lock.
    m_state->self = m_state;
    // A prefix that does not begin with the standard one is ignored and the standard one stays.
    if (configuration.filePrefix.startsWith(kSegmentPrefix))
        m_state->filePrefix = configuration.filePrefix;
}

LongSessionSegmentWriter::~LongSessionSegmentWriter()
{
    // Blocks still queued find the state gone and do nothing; the executor
    // then runs them out and stops.
    m_state.reset();
    m_executor.reset();
}

void LongSessionSegmentWriter::append(const AudioPcmBuffer& buffer)
{
    // The block runs after this call has returned, so it needs frames of its own and not the
    // caller's buffer.
    std::optional<AudioPcmBuffer> copied = copy(buffer, 0, buffer.frameLength());
    if (!copied) {
        TROVLOG_ERROR(Trovlog::audio, "LongSession segment buffer copy failed");
        return;
    }
    m_executor->post([weak = std::weak_ptr<State>(m_state), copied = std::move(*copied)] {
        if (const std::shared_ptr<State> state = weak.lock())
            state->write(copied);
    });
}

// Queued behind the buffers already appended, so their audio is in the file before it closes. The
// returned segment is not counted as a delivery, and waitForDeliveries() does not wait for it.
QCoro::Task<std::optional<QString>> LongSessionSegmentWriter::finish()
{
    // Holds the state strongly, unlike the other blocks, so the state lives until this one has
    // run.
    auto close = [state = m_state]() -> std::optional<QString> {
        if (state->newFrames <= 0)
            return std::nullopt;
        if (state->onlyRepeatsOverlap()) {
            state->abandon("a finish after the carried overlap");
            return std::nullopt;
        }
        const std::optional<QString> closed = state->url;
        state->storeMetadata();
        state->closeFile();
        if (state->callbacks.onSegmentBoundary)
            state->callbacks.onSegmentBoundary();
        // The overlap window is not emptied here, so audio appended later starts with the end of
        // this segment.
        state->resetSegment();
        return closed;
    };
    co_return co_await m_executor->run(std::move(close));
}

QCoro::Task<> LongSessionSegmentWriter::waitForDeliveries()
{
    OneShot<bool> done;
    // Queued behind earlier appends, so the segments they close are counted. The copies of `done`
    // share one outcome: the block fulfils or stores its copy and the coroutine waits on its own.
    const bool queued = m_executor->post([weak = std::weak_ptr<State>(m_state), done] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || state->deliveries == 0)
            done.fulfil(true);
        else
            state->deliveryWaiters.push_back(done);
    });
    // The block will not run if it was refused, so nobody would ever fulfil the wait.
    if (!queued)
        co_return;
    co_await done.wait();
}

// Gives each entry out once: a second call for the same path returns none. An entry that nobody
// takes stays until the state goes.
std::optional<LongSessionSegmentWriter::Metadata> LongSessionSegmentWriter::takeMetadata(
    const QString& segmentPath)
{
    std::lock_guard lock(m_state->metadataLock);
    auto found = m_state->metadata.find(segmentPath);
    if (found == m_state->metadata.end())
        return std::nullopt;
    Metadata entry = found->second;
    m_state->metadata.erase(found);
    return entry;
}

std::optional<AudioPcmBuffer> LongSessionSegmentWriter::copy(
    const AudioPcmBuffer& source, quint32 start, quint32 frameCount)
{
    return source.copyFrames(start, frameCount);
}

double LongSessionSegmentWriter::rms(const AudioPcmBuffer& buffer)
{
    if (buffer.frameLength() == 0)
        return 0;
    switch (buffer.format().commonFormat) {
    case AudioCommonFormat::pcmFormatFloat32:
    case AudioCommonFormat::pcmFormatInt16:
    case AudioCommonFormat::pcmFormatInt32:
        return audioBufferRms(buffer);
    case AudioCommonFormat::pcmFormatFloat64:
    case AudioCommonFormat::otherFormat:
        break;
    }
    // Formats that are not measured report full scale, so their audio is not mistaken for silence.
    return 1.0;
}

} // namespace velmora
