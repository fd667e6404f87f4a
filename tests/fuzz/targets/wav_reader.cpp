// A WAVE file the import or a kept recording hands the reader: the frames
// read add up to the length it reports, never more, from the start and from
// any position it seeks to.

#include "fuzz/FuzzTarget.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFileReader.h"

#include <QFile>

using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(wav_reader)
{
    // Small inputs only: a file's work grows with its length.
    if (input.size() > 256 * 1024)
        return;
    const QString path = velmora::fuzz::scratchPath(QStringLiteral("input.wav"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(input.data(), input.size());
    }
    const auto reader = velmora::WavFileReader::open(path);
    if (!reader)
        return;
    const qint64 length = (*reader)->length();
    require(length >= 0, "a file's length is never negative");
    const auto buffer = velmora::AudioPcmBuffer::make((*reader)->processingFormat(), 4096);
    if (!buffer)
        return;
    const auto readToEnd = [&](qint64 from) {
        if (!(*reader)->seek(from))
            return;
        velmora::AudioPcmBuffer pieces = *buffer;
        qint64 total = 0;
        // A reader that never ends stops the fuzzer on its time limit.
        for (;;) {
            if (!(*reader)->read(pieces, 4096))
                return;
            if (pieces.frameLength() == 0)
                break;
            total += pieces.frameLength();
            require(from + total <= length, "no more frames are read than the file has");
        }
    };
    readToEnd(0);
    readToEnd(length / 2);
    readToEnd(length);
}
