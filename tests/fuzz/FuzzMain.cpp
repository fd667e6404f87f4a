// The executable of one target.
//
// - With a folder (the target's corpus), as the test suite runs it: every
//   file of the folder, and variants of the first ones (cut short, a byte
//   changed), go through the target, so a harness that no longer builds, or
//   a reader that fails on its own seeds, fails the test.
// - With a file, as a found input is replayed: that file.
// - With neither, under the fuzzer: the inputs it hands over, many in one
//   process where the fuzzer's compiler offers that (persistent mode), else
//   one from standard input.
//
// A property that fails aborts, as a crash does, so the fuzzer keeps the
// input.

#include "fuzz/FuzzTarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef VELMORA_FUZZ_PERSISTENT
#include <unistd.h>

__AFL_FUZZ_INIT();
#endif

namespace {

using velmora::fuzz::Target;

void runOne(const Target& target, QByteArrayView input, const char* source)
{
    try {
        target.run(input);
    } catch (const velmora::fuzz::PropertyViolation& violation) {
        std::fprintf(stderr, "fuzz: %s: property failed on %s: %s\n", target.name, source, violation.what());
        std::abort();
    }
}

// Variants of the corpus files one run tries besides the files: enough to
// reach the paths a seed's damaged forms take, few enough that a target
// whose input is a file written to disk still runs in seconds.
constexpr int kVariantRuns = 48;

// A fixed set of variants of a file: each prefix a quarter, half and three
// quarters long, and copies with one byte changed at spread positions (the
// same every run, so a failure is reproducible).
int runVariants(const Target& target, const QByteArray& input, const QByteArray& source)
{
    int runs = 0;
    const auto run = [&](QByteArrayView variant) {
        runOne(target, variant, source.constData());
        ++runs;
    };
    for (const qsizetype quarters : { 1, 2, 3 })
        run(QByteArrayView(input).first(input.size() * quarters / 4));
    std::uint32_t state = 2166136261u ^ std::uint32_t(input.size());
    for (int flip = 0; flip < 8 && !input.isEmpty(); ++flip) {
        state = state * 1664525u + 1013904223u;
        QByteArray changed = input;
        const qsizetype at = qsizetype(state % std::uint32_t(input.size()));
        changed[at] = char(changed[at] ^ char(1u << (state >> 29)));
        run(changed);
    }
    return runs;
}

int runFolder(const Target& target, const QString& path)
{
    const QDir folder(path);
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "fuzz: %s: no corpus in %s\n", target.name, qPrintable(path));
        return 2;
    }
    int runs = 0;
    int variants = 0;
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fuzz: cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        const QByteArray input = file.readAll();
        const QByteArray source = name.toLocal8Bit();
        runOne(target, input, source.constData());
        ++runs;
        if (variants < kVariantRuns) {
            const int tried = runVariants(target, input, source);
            variants += tried;
            runs += tried;
        }
    }
    std::printf("fuzz: %s: %d inputs from %lld files hold the target's properties\n", target.name, runs,
        static_cast<long long>(files.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    auto& all = velmora::fuzz::targets();
    if (all.size() != 1) {
        std::fprintf(stderr, "fuzz: %zu targets linked, expected one\n", all.size());
        return 2;
    }
    const Target& target = all.front();
    std::unique_ptr<QCoreApplication> application;
    if (target.needs == velmora::fuzz::Needs::guiApplication) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else if (target.needs == velmora::fuzz::Needs::coreApplication) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (argc > 1) {
        const QString path = QString::fromLocal8Bit(argv[1]);
        if (QFileInfo(path).isDir())
            return runFolder(target, path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fuzz: cannot read %s\n", argv[1]);
            return 2;
        }
        runOne(target, file.readAll(), argv[1]);
        return 0;
    }
#ifdef VELMORA_FUZZ_PERSISTENT
    // The process is forked from here on, after the application is set up.
    __AFL_INIT();
    const unsigned char* buffer = __AFL_FUZZ_TESTCASE_BUF;
    while (__AFL_LOOP(10000)) {
        const int length = __AFL_FUZZ_TESTCASE_LEN;
        runOne(target, QByteArrayView(reinterpret_cast<const char*>(buffer), length), "the input");
    }
    return 0;
#else
    QFile file;
    if (!file.open(stdin, QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fuzz: cannot read the input\n");
        return 2;
    }
    runOne(target, file.readAll(), "the input");
    return 0;
#endif
}
