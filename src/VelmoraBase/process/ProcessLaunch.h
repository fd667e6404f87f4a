#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// What to run and how. The environment is the child's whole environment:
// nothing of ours is passed on unless it is listed here.
struct ProcessLaunch {
    static constexpr Clock::Duration kDefaultTerminateGrace = std::chrono::seconds(3);

    // A path, or a bare name looked up on the PATH of `environment` (ours
    // when `environment` has none).
    QString program;
    QStringList arguments;
    QMap<QString, QString> environment;
    // Empty: the child starts in our working directory.
    QString workingDirectory;

    // Written to the child's stdin. Unless `keepStandardInputOpen` is set,
    // stdin is closed once it is written; with neither, stdin is /dev/null.
    std::optional<QByteArray> standardInput;
    bool keepStandardInputOpen = false;

    // After the time-out the child is asked to terminate, and killed once
    // `terminateGrace` has passed as well.
    std::optional<Clock::Duration> timeout;
    Clock::Duration terminateGrace = kDefaultTerminateGrace;

    // The most bytes of each of stdout and stderr kept in the result; the
    // rest is still read (and passed to the callbacks) but not kept.
    std::optional<qint64> outputLimit;

    // The child leads a session of its own (and so a process group of its
    // own, as every child has). Where the kernel shares the processors
    // between sessions first (autogroup), it then gets a share of its own
    // instead of a part of ours.
    bool sessionOfItsOwn = false;

    bool operator==(const ProcessLaunch&) const = default;

    // The named variables of our own environment that are set, for callers
    // that want to pass a few of them on (PATH, HOME, proxies).
    static QMap<QString, QString> currentEnvironment(const QStringList& names);
};

} // namespace velmora
