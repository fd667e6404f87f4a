// An MP3 file's frames found by their headers, which the import reads by
// byte range: every frame lies inside the file, after the one before it,
// and the samples skipped and discarded fit in the frames.

#include "fuzz/FuzzTarget.h"

#include "VelmoraBase/audio/Mp3FrameIndex.h"
#include "VelmoraBase/concurrency/CancellationToken.h"

#include <QFile>

using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(mp3_frame_index)
{
    if (input.size() > 256 * 1024)
        return;
    const QString path = velmora::fuzz::scratchPath(QStringLiteral("input.mp3"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(input.data(), input.size());
    }
    const auto index = velmora::Mp3FrameIndex::read(path, velmora::CancellationToken());
    if (!index)
        return;
    require(index->frameCount() >= 2, "an index holds two frames or more");
    require(
        index->sampleRate() > 0 && index->samplesPerFrame() > 0, "an index has a rate and a frame length");
    require(index->startSkip() >= 0, "the skipped samples are never negative");
    qint64 end = index->offset(0);
    require(end >= 0, "the first frame starts inside the file");
    for (qint64 k = 0; k < index->frameCount(); ++k) {
        require(index->offset(k) == end && index->size(k) > 4, "each frame follows the one before it");
        end = index->offset(k) + index->size(k);
        const int discard = index->discardPadding(k);
        require(discard >= 0 && discard <= index->samplesPerFrame(), "a frame's discarded samples fit in it");
    }
    require(end <= qint64(input.size()), "the last frame ends inside the file");
}
