/*
 * Cuts a stream of audio buffers into WAV clause files, closing the current file once enough
 * speech is followed by a long enough pause. append() takes a copy of the buffer and of the
 * current settings under the admission lock and posts both to the serial queue, where write()
 * opens a file if needed, writes, measures the level and decides on a cut. After a cut the handler
 * gets the clause, and no further cut happens until acknowledgeClause() has run on the queue.
 * stop() closes admission, waits for the queue and freezes a snapshot; cleanup() stops first and
 * then has the folder removed.
 */
#include "VelmoraTrovik/recognition/ShortDictationClauseCapture.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr double kMinimumSpeechSeconds = 1.2;
constexpr double kMinimumSpeechSecondsWithLivePreview = 4.5;

// The more speech a clause already holds, the shorter the pause that may end it. The limits are
// inclusive and tested from the longest down: 9 s of speech fails the 12 s test, passes the 8 s
// one and needs a 0.3 s pause.
double minimumPauseSeconds(double speechSeconds)
{
    if (speechSeconds >= 12)
        return 0.18;
    if (speechSeconds >= 8)
        return 0.3;
    return 0.5;
}

QString rootFor(const std::optional<QString>& temporaryRoot)
{
    if (temporaryRoot)
        return *temporaryRoot;
    return AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolderPath();
}


} // namespace

// Touched by queued blocks alone, so no field needs a lock.
struct ShortDictationClauseCapture::QueueState {
    std::optional<AudioFormat> format;
    std::unique_ptr<WavFile> file;
    std::optional<QString> fileURL;
    // Runs on across clauses and is not reset by a cut, so clause positions share one time line.
    qint64 totalFrames = 0;
    qint64 clauseStartFrame = 0;
    // Counts the frames of buffers above the speech level; pauses between words do not add to it.
    qint64 speechFrames = 0;
    qint64 leadingSilentFrames = 0;
    // Length of the current pause; the next speech buffer sets it back to zero.
    qint64 trailingSilentFrames = 0;
    int issuedClauseCount = 0;
    bool outstandingClause = false;
    std::optional<Clause> unacknowledgedClause;
    // Stays set once a step has failed; later buffers are then dropped and the snapshot reports
    // it.
    bool failed = false;
    std::optional<StopSnapshot> stoppedSnapshot;
    bool cleanedUp = false;
};

ShortDictationClauseCapture::ShortDictationClauseCapture(
    std::optional<QString> temporaryRoot, bool livePreviewCovered, GateFileManager& files)
    : m_livePreviewCovered(livePreviewCovered)
    , m_rootIsPrivateTemporaryFolder(!temporaryRoot.has_value())
    , m_files(files)
    , m_temporaryRoot(rootFor(temporaryRoot))
    , m_directory(PosixFile::join(m_temporaryRoot, kDirectoryPrefix + UuidText::format(QUuid::createUuid())))
    , m_state(std::make_unique<QueueState>())
    , m_queue(std::make_unique<SerialExecutor>(QStringLiteral("Velmora.ShortDictationClauses")))
{
}

ShortDictationClauseCapture::~ShortDictationClauseCapture()
{
    // Lets every queued write finish against a live state before it goes.
    m_queue.reset();
}

void ShortDictationClauseCapture::setLivePreviewCovered(bool covered)
{
    std::lock_guard lock(m_admission);
    m_livePreviewCovered = covered;
}

bool ShortDictationClauseCapture::livePreviewCovered() const
{
    std::lock_guard lock(m_admission);
    return m_livePreviewCovered;
}

void ShortDictationClauseCapture::setReady(bool ready)
{
    std::lock_guard lock(m_admission);
    m_ready = ready;
}

void ShortDictationClauseCapture::setHandler(Handler handler)
{
    std::lock_guard lock(m_admission);
    m_handler = std::move(handler);
}

void ShortDictationClauseCapture::append(const AudioPcmBuffer& buffer)
{
    std::lock_guard lock(m_admission);
    if (!m_accepting || buffer.frameLength() == 0)
        return;
    // Copied on the calling thread, so the queued block does not depend on the caller's buffer. A
    // copy that fails is still posted as an empty optional, which makes writeOnQueue() mark the
    // capture as failed instead of leaving an unnoticed gap.
    std::optional<AudioPcmBuffer> copy = buffer.copyFrames(0, buffer.frameLength());
    // Queued under the lock, so queue order is admission order and every
    // admitted buffer comes before the block of a later stop().
    m_queue->post(
        [this, copy = std::move(copy), canRecognize = m_ready, hasLivePreview = m_livePreviewCovered,
            callback = m_handler] { writeOnQueue(copy, canRecognize, hasLivePreview, callback); });
}

void ShortDictationClauseCapture::writeOnQueue(const std::optional<AudioPcmBuffer>& copy, bool canRecognize,
    bool hasLivePreview, const Handler& callback)
{
    QueueState& s = *m_state;
    if (s.failed)
        return;
    if (!copy || !write(*copy, canRecognize, hasLivePreview, callback))
        s.failed = true;
}

bool ShortDictationClauseCapture::write(
    const AudioPcmBuffer& buffer, bool canRecognize, bool hasLivePreview, const Handler& callback)
{
    QueueState& s = *m_state;
    const AudioFormat& format = buffer.format();
    if (!format.hasUsableRateAndChannels())
        return false;
    // The first buffer fixes the format. A later change fails the capture, because the counters of
    // frames are turned into seconds with one single rate.
    if (s.format && *s.format != format)
        return false;
    if (!s.format)
        s.format = format;
    if (!s.file && !openClauseFile(format))
        return false;
    if (!s.file->write(buffer))
        return false;
    const qint64 frames = buffer.frameLength();
    s.totalFrames += frames;

    const std::optional<double> level = rms(buffer);
    if (!level)
        return false;
    // A buffer counts as speech or silence as a whole. Silence before the first speech of a clause
    // is leading silence; after it, silence is a pause that may end the clause.
    if (*level > kSpeechLevel) {
        s.speechFrames += frames;
        s.trailingSilentFrames = 0;
    } else if (s.speechFrames > 0) {
        s.trailingSilentFrames += frames;
    } else {
        s.leadingSilentFrames += frames;
    }

    const double rate = format.sampleRate;
    const double speechSeconds = double(s.speechFrames) / rate;
    const double minimumSpeech
        = hasLivePreview ? kMinimumSpeechSecondsWithLivePreview : kMinimumSpeechSeconds;
    // The buffer is already written and counted here. While the owner is not ready or still holds
    // a clause, the file just grows, and a later buffer can cut as soon as that changes.
    if (!canRecognize || s.outstandingClause)
        return true;
    const double pauseSeconds = double(s.trailingSilentFrames) / rate;
    // At 48000 Hz with 4800-frame buffers and 2 s of speech, the needed pause is 0.5 s, so the
    // fifth silent buffer (24000 frames) cuts. With a live preview the same clause goes on, since
    // 2 s is below 4.5 s.
    if (speechSeconds < minimumSpeech || pauseSeconds < minimumPauseSeconds(speechSeconds) || !s.fileURL)
        return true;

    // The buffer whose silence completes the pause closes the clause; the
    // next buffer opens the next file.
    if (!closeFile())
        return false;
    const Clause clause { *s.fileURL, s.clauseStartFrame, s.totalFrames, rate,
        double(s.leadingSilentFrames) / rate, pauseSeconds };
    ++s.issuedClauseCount;
    s.outstandingClause = true;
    s.unacknowledgedClause = clause;
    // The end of one clause is the start of the next, so clauses neither overlap nor leave a gap;
    // the closing pause belongs to the clause it ended.
    s.clauseStartFrame = s.totalFrames;
    s.speechFrames = 0;
    s.leadingSilentFrames = 0;
    s.trailingSilentFrames = 0;
    // With no path set, a stop() before the next buffer reports no tail.
    s.fileURL.reset();
    if (callback)
        callback(clause);
    return true;
}

bool ShortDictationClauseCapture::openClauseFile(const AudioFormat& format)
{
    QueueState& s = *m_state;
    if (m_rootIsPrivateTemporaryFolder) {
        // Creates the folder when missing and refuses one another user could plant.
        if (!AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolder())
            return false;
    } else if (!QDir().mkpath(m_temporaryRoot)) {
        return false;
    }
    const QByteArray directory = PosixFile::encode(m_directory);
    // An existing directory is normal from the second clause on. lstat() does not follow links, so
    // a symbolic link under this name is refused even if it points to a directory.
    if (::mkdir(directory.constData(), 0700) != 0) {
        struct stat info { };
        if (errno != EEXIST || ::lstat(directory.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    // Numbered by the clauses cut so far: after two cuts the open file is clause-2.wav.
    const QString path
        = PosixFile::join(m_directory, QStringLiteral("clause-%1.wav").arg(s.issuedClauseCount));
    const int fd = ::open(
        PosixFile::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    auto file = WavFile::create(fd, path, format);
    if (!file)
        return false;
    s.file = std::move(*file);
    // Set last, so the snapshot does not name a tail whose opening failed.
    s.fileURL = path;
    return true;
}

bool ShortDictationClauseCapture::closeFile()
{
    QueueState& s = *m_state;
    if (!s.file)
        return true;
    // A clause file must be complete (header written) before anyone reads it.
    const bool closed = s.file->close().has_value();
    // Let go even if closing failed. A second call then finds no file and returns true, so the
    // caller must record a failure from the first one.
    s.file.reset();
    return closed;
}

// Root mean square over the samples of all channels together. With 2 channels and 480 frames,
// interleaved data has 960 samples in a buffer, otherwise 480 in each. An unsupported format, too
// little data or a sample that is not finite gives no level, which write() treats as a failure.
std::optional<double> ShortDictationClauseCapture::rms(const AudioPcmBuffer& buffer)
{
    const AudioFormat& format = buffer.format();
    const int sampleBytes = AudioFormat::bytesPerSample(format.commonFormat);
    if (sampleBytes == 0)
        return std::nullopt;
    const qsizetype channelsPerBuffer = format.interleaved ? qsizetype(format.channelCount) : 1;
    double sum = 0;
    qsizetype count = 0;
    for (quint32 b = 0; b < buffer.bufferCount(); ++b) {
        const QByteArray& data = buffer.data(b);
        const qsizetype samples = channelsPerBuffer * qsizetype(buffer.frameLength());
        if (data.isNull() || data.size() < samples * sampleBytes)
            return std::nullopt;
        for (qsizetype i = 0; i < samples; ++i) {
            const std::optional<double> value = decodePcmSample(data.constData(), format.commonFormat, size_t(i));
            if (!value || !std::isfinite(*value))
                return std::nullopt;
            sum += *value * *value;
        }
        count += samples;
    }
    if (count < 1)
        return std::nullopt;
    return std::sqrt(sum / double(count));
}

// Takes its turn in the queue, so buffers admitted before this call are still written without a
// cut.
void ShortDictationClauseCapture::acknowledgeClause()
{
    m_queue->post([this] {
        m_state->outstandingClause = false;
        m_state->unacknowledgedClause.reset();
    });
}

ShortDictationClauseCapture::StopSnapshot ShortDictationClauseCapture::stop()
{
    std::lock_guard lock(m_admission);
    m_accepting = false;
    m_ready = false;
    // Blocks on the queue never take the admission lock, so waiting here
    // while holding it cannot deadlock.
    return m_queue->sync([this] {
        QueueState& s = *m_state;
        // Later calls get the first snapshot unchanged, even if a clause has been acknowledged
        // since.
        if (s.stoppedSnapshot)
            return *s.stoppedSnapshot;
        if (!closeFile())
            s.failed = true;
        // Without a buffer no format was fixed; the zero rate also guards the division below.
        const double rate = s.format ? s.format->sampleRate : 0;
        const quint32 channels = s.format ? s.format->channelCount : 0;
        StopSnapshot snapshot;
        snapshot.tailURL = s.fileURL;
        snapshot.tailStartFrame = s.clauseStartFrame;
        snapshot.totalFrames = s.totalFrames;
        snapshot.sampleRate = rate;
        snapshot.channelCount = channels;
        snapshot.issuedClauseCount = s.issuedClauseCount;
        snapshot.unacknowledgedClause = s.unacknowledgedClause;
        snapshot.tailLeadingSilenceSeconds = rate > 0 ? double(s.leadingSilentFrames) / rate : 0;
        snapshot.failed = s.failed;
        s.stoppedSnapshot = snapshot;
        return snapshot;
    });
}

void ShortDictationClauseCapture::cleanup()
{
    (void)stop();
    m_queue->sync([this] {
        // Once is enough: a later call (the owner's destruction after the
        // caller's own clean-up) has nothing left to remove.
        if (m_state->cleanedUp)
            return;
        // Set before the removal, whose result is not used, so a removal that fails is not tried
        // again.
        m_state->cleanedUp = true;
        (void)ExecuteSafetyGate::removePermanently(m_directory, m_files, m_temporaryRoot);
    });
}

} // namespace velmora
