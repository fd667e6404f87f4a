// Times what the file import pays before its first slice is written: opening
// a two-hour 128 kbit/s MP3, reading its duration, the 8 kHz energy probe
// (one decoding pass) and the cut plan, and reports the real-time factor and
// the process's peak memory. The MP3 (44.1 kHz stereo noise) is made with
// the `ffmpeg` program in a temporary folder, unless a file is named.
//
// Usage: velmora_media_slice_bench [file]
// Build in Release. The goal: at least 100× real time, under 200 MB.

#include "PeakMemory.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 2 * 60 * 60;

bool makeMp3(const QString& path)
{
    const QString filter
        = QStringLiteral("anoisesrc=r=44100:a=0.2:d=%1:seed=9,aformat=channel_layouts=stereo").arg(kSeconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", filter, "-c:a",
            "libmp3lame", "-b:a", "128k", path });
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

using bench::peakMemoryMiB;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("two-hours.mp3"));
        std::printf("making a %d s 128 kbit/s MP3 with ffmpeg ...\n", kSeconds);
        std::fflush(stdout);
        const auto made = Clock::now();
        if (!makeMp3(path)) {
            std::fprintf(stderr, "ffmpeg failed (is it installed?)\n");
            return 1;
        }
        std::printf("  made in %.1f s\n", secondsSince(made));
    }

    const CancellationToken cancel;
    const auto start = Clock::now();
    auto reader = MediaReader::open(path);
    if (!reader) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(reader.error().message(AppLanguage::en)));
        return 1;
    }
    const auto duration = (*reader)->durationSeconds(cancel);
    if (!duration || !*duration) {
        std::fprintf(stderr, "no duration\n");
        return 1;
    }
    const double opened = secondsSince(start);
    const auto probeStart = Clock::now();
    const auto energy = LongSessionFileAudioSlicer::makeEnergyProbe(**reader, **duration, cancel);
    if (!energy) {
        std::fprintf(stderr, "probe failed\n");
        return 1;
    }
    const double probed = secondsSince(probeStart);
    const auto planStart = Clock::now();
    const std::vector<double> cuts = LongSessionFileAudioSlicer::planCutPoints(
        **duration, 600, LongSessionFileAudioSlicer::kSearchHalfWindowSeconds, *energy);
    const double planned = secondsSince(planStart);
    const double total = secondsSince(start);

    std::printf("source: %.1f s (%s)\n", **duration, qPrintable((*reader)->demuxerName()));
    std::printf("open + duration: %8.3f s\n", opened);
    std::printf("energy probe:    %8.3f s\n", probed);
    std::printf("cut plan:        %8.6f s (%zu cuts:", planned, cuts.size());
    for (const double cut : cuts)
        std::printf(" %.1f", cut);
    std::printf(")\n");
    std::printf("total:           %8.3f s = %.0fx real time\n", total, **duration / total);
    std::printf("peak memory:     %8.1f MiB\n", peakMemoryMiB());
    return 0;
}
