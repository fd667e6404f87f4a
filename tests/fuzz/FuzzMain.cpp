// The fuzzer's executable of one target: runs the input file named on the
// command line (or standard input) through it. A property that fails aborts,
// as a crash does, so the fuzzer keeps the input.

#include "fuzz/FuzzTarget.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    auto& all = velmora::fuzz::targets();
    if (all.size() != 1) {
        std::fprintf(stderr, "fuzz: %zu targets linked, expected one\n", all.size());
        return 2;
    }
    const velmora::fuzz::Target& target = all.front();
    std::unique_ptr<QCoreApplication> application;
    if (target.needs == velmora::fuzz::Needs::guiApplication) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else if (target.needs == velmora::fuzz::Needs::coreApplication) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QFile file;
    const bool opened = argc > 1
        ? (file.setFileName(QString::fromLocal8Bit(argv[1])), file.open(QIODevice::ReadOnly))
        : file.open(stdin, QIODevice::ReadOnly);
    if (!opened) {
        std::fprintf(stderr, "fuzz: cannot read the input\n");
        return 2;
    }
    const QByteArray input = file.readAll();
    try {
        target.run(input);
    } catch (const velmora::fuzz::PropertyViolation& violation) {
        std::fprintf(stderr, "fuzz: %s: property failed: %s\n", target.name, violation.what());
        std::abort();
    }
    return 0;
}
