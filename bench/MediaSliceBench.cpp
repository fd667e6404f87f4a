// Times what the file import pays before its first slice is written: opening
// a two-hour 128 kbit/s MP3, reading its duration, the 8 kHz energy probe
// (one decoding pass) and the cut plan, and reports the real-time factor and
// the process's peak memory. The MP3 (44.1 kHz stereo noise) is made with
// the `ffmpeg` program in a temporary folder, unless a file is named.
//
// Usage: velmora_media_slice_bench [file]
// Build in Release. The goal: at least 100× real time, under 200 MB.
//
// velmora_media_slice_bench --prepare [runs] times an import's whole
// preparation instead (the session's copy of the file and its slices, cut
// in one decoding pass) for a 30-minute 16 kHz mono WAV of noise and the
// same audio as a 128 kbit/s MP3, each `runs` times (default 3), and prints
// the medians. The goal: the MP3 in no more time than the WAV.

#include "PeakMemory.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
        QStringList { "-hide_banner", "-nostdin", "-loglevel", "error", "-y" } + arguments);
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

// The preparation of one import: the session's copy, then the slices of
// that copy.
std::optional<double> prepareOnce(const QString& source, const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    GateFileManager files([] { return AppLanguage::en; });
    const auto start = Clock::now();
    const QString copy = folder + QStringLiteral("/source_audio.") + QFileInfo(source).suffix();
    if (!QFile::copy(source, copy))
        return std::nullopt;
    const auto slices = LongSessionFileAudioSlicer::slice(copy, folder + QStringLiteral("/segments"),
        LongSessionFileAudioSlicer::kImportSliceTargetSeconds, files, CancellationToken());
    if (!slices)
        return std::nullopt;
    return secondsSince(start);
}

int comparePreparations(int runs)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("half-hour.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("half-hour.mp3"));
    std::printf("making a 1800 s WAV and MP3 with ffmpeg ...\n");
    std::fflush(stdout);
    if (!runFfmpeg({ "-f", "lavfi", "-i", "anoisesrc=r=16000:a=0.2:d=1800:seed=9", "-ac", "1", "-c:a",
            "pcm_s16le", wav })
        || !runFfmpeg({ "-i", wav, "-c:a", "libmp3lame", "-b:a", "128k", mp3 })) {
        std::fprintf(stderr, "ffmpeg failed (is it installed?)\n");
        return 1;
    }
    const auto median = [&](const QString& source) -> std::optional<double> {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            const std::optional<double> took = prepareOnce(source, dir.filePath(QStringLiteral("session")));
            if (!took)
                return std::nullopt;
            times.push_back(*took);
            std::printf("  %s run %d: %.3f s\n", qPrintable(QFileInfo(source).suffix()), run + 1, *took);
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const std::optional<double> wavTime = median(wav);
    const std::optional<double> mp3Time = median(mp3);
    if (!wavTime || !mp3Time) {
        std::fprintf(stderr, "a preparation failed\n");
        return 1;
    }
    std::printf("prepare 30 min WAV: median %.3f s\n", *wavTime);
    std::printf("prepare 30 min MP3: median %.3f s (%.2fx the WAV; goal at most 1.00x)\n", *mp3Time,
        *mp3Time / *wavTime);
    std::printf("peak memory:        %.1f MiB\n", peakMemoryMiB());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--prepare"))
        return comparePreparations(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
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
