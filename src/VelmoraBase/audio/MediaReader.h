#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace velmora {

// The audio of an imported media file (audio or video), read through FFmpeg.
//
// A file is opened through the "file" protocol alone, and only with one of
// acceptedDemuxers(): FFmpeg picks a demuxer by the content, not by the
// name, so a playlist, a concat script or an image sequence renamed to
// ".mp3" is recognised as what it is and refused before it can name another
// file or a network address.
//
// Positions are counted in 64 bits, in frames of the first audio track's own
// rate from its first decoded frame; decoding hands out mono 16-bit samples
// at the asked rate, mixed down and resampled by AudioFormatConverter.
// Blocking; not thread-safe: one owner at a time.
class MediaReader {
public:
    static inline const QString kErrorDomain = QStringLiteral("Velmora.MediaReader");

    // Codes of the errors in kErrorDomain.
    enum class ErrorCode : int {
        openFailed = 1, // the file cannot be opened or its type is not recognised
        formatRefused = 2, // recognised as a type that is not accepted
        noAudioTrack = 3,
        decoderUnavailable = 4, // no decoder for the audio track, or it cannot start
        readFailed = 5, // reading or decoding failed part way
    };

    // FFmpeg demuxer names of the accepted audio and video types.
    static const QStringList& acceptedDemuxers();

    static Result<std::unique_ptr<MediaReader>> open(const QString& path);
    ~MediaReader();

    const QString& path() const { return m_path; }
    // The demuxer the file was opened with ("mp3", "flac", "mov,mp4,m4a,3gp,3g2,mj2").
    QString demuxerName() const;
    bool hasAudioTrack() const;

    // Seconds: the container's duration, else the first audio track's, else
    // the length of the whole track found by decoding it. None when none of
    // them is a positive finite number. Fails only when cancelled.
    Result<std::optional<double>> durationSeconds(const CancellationToken& cancel);

    // A stretch of the source in seconds; no end means to the end of the track.
    struct Range {
        double startSeconds = 0;
        std::optional<double> endSeconds;
    };
    using Sink = std::function<void(std::span<const qint16> samples)>;

    // Decodes `range` of the first audio track to mono 16-bit samples at
    // `sampleRate` and hands them to `sink` in order. The range is cut at the
    // source frames round(start × r) and round(end × r), r being the track's
    // own rate (it seeks earlier and drops by timestamp), or at the end of
    // the track when that comes first; the output holds the samples from
    // round(first × ratio) up to round(last × ratio), ratio being the rate
    // asked over r. Ranges that share a boundary therefore meet without a
    // gap or an overlap, and each is within a sample of its length × the
    // rate asked. Cancellation is checked before every packet and every
    // decoded buffer. Damaged packets are skipped; a read error ends it with
    // readFailed.
    //
    // An MP3 track read from its start is decoded by up to `decoders`
    // decoders at once (0: as many as the machine has cores, at most four),
    // each on a thread of its own and over its own stretch of packets; the
    // samples are the ones a single decoder gives, handed to `sink` in order
    // on the calling thread. A plain MP3 file (Mp3FrameIndex) is then not
    // read through the demuxer at all: each decoder reads its stretch of
    // frames from the file itself.
    Result<void> decodeMonoInt16(double sampleRate, const Range& range, const CancellationToken& cancel,
        const Sink& sink, int decoders = 0);

    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    struct Demuxer;

private:
    MediaReader(QString path, std::unique_ptr<Demuxer> demuxer);

    QString m_path;
    std::unique_ptr<Demuxer> m_demuxer;
};

} // namespace velmora
