#pragma once

#include <QByteArray>

#include <optional>

namespace velmora {

// How a child ended, and what it wrote.
struct ProcessResult {
    qint64 pid = 0;
    // Set when the child exited by itself.
    std::optional<int> exitCode;
    // Set when a signal ended it.
    std::optional<int> signal;
    bool timedOut = false;
    // We asked it to stop (time-out, terminate(), kill() or our destruction)
    // before it ended; it may still have exited by itself.
    bool stopRequested = false;
    QByteArray standardOutput;
    QByteArray standardError;
    // More was written than the output limit kept.
    bool standardOutputTruncated = false;
    bool standardErrorTruncated = false;

    bool succeeded() const { return exitCode == 0; }

    bool operator==(const ProcessResult&) const = default;
};

} // namespace velmora
