// An imported audio or video file as the import probes it (small inputs
// only): an accepted type, a duration, and a decoded stretch no longer than
// asked for.

#include "fuzz/FuzzTarget.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/concurrency/CancellationToken.h"

#include <QFile>

#include <algorithm>
#include <cmath>

using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(media_probe)
{
    if (input.size() > 64 * 1024)
        return;
    const QString path = velmora::fuzz::scratchPath(QStringLiteral("input.media"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(input.data(), input.size());
    }
    const auto reader = velmora::MediaReader::open(path);
    if (!reader)
        return;
    // A demuxer name lists the types it reads ("mov,mp4,m4a,…").
    const QStringList names = (*reader)->demuxerName().split(u',');
    require(std::any_of(names.cbegin(), names.cend(),
                [](const QString& name) { return velmora::MediaReader::acceptedDemuxers().contains(name); }),
        "an opened file has an accepted type");
    const velmora::CancellationToken cancel;
    const auto duration = (*reader)->durationSeconds(cancel);
    require(duration.has_value(), "a duration fails only when cancelled");
    if (*duration)
        require(std::isfinite(**duration) && **duration > 0, "a duration is a positive finite number");
    if (!(*reader)->hasAudioTrack())
        return;
    constexpr double kRate = 8000;
    const velmora::MediaReader::Range range { 0.25, 1.25 };
    qint64 samples = 0;
    (void)(*reader)->decodeMonoInt16(
        kRate, range, cancel, [&](std::span<const qint16> piece) { samples += qint64(piece.size()); });
    require(samples <= qint64(std::llround((*range.endSeconds - range.startSeconds) * kRate)) + 1,
        "a decoded stretch is no longer than asked for");
}
