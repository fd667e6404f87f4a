#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

// The machine's memory as the residency relief weighs it. Linux has no GPU
// working-set budget to ask, so the budget is the system memory.
struct SystemMemoryFigures {
    quint64 totalBytes = 0; // MemTotal
    quint64 inUseBytes = 0; // MemTotal - MemAvailable
    quint64 compressedBytes = 0; // the zswap pool; 0 without zswap

    bool operator==(const SystemMemoryFigures&) const = default;
};

// Summed over the model runners: the children of the Ollama processes.
struct RunnerFootprint {
    quint64 nowBytes = 0; // VmRSS
    quint64 lifetimeMaxBytes = 0; // max(VmHWM, VmRSS)

    bool operator==(const RunnerFootprint&) const = default;
};

// Reads the memory figures from the proc file system. Blocking file reads;
// any thread.
class MemoryBudgetProbe {
public:
    explicit MemoryBudgetProbe(QString procRoot = QStringLiteral("/proc"));

    // From "meminfo"; nothing when it cannot be read or lacks MemTotal or
    // MemAvailable.
    std::optional<SystemMemoryFigures> systemMemory() const;

    // Ollama processes are matched by their command name or the first word
    // of their command line (another user's daemon has no readable "exe");
    // their children are the runners. Nothing when no Ollama process runs;
    // zeros when none has children.
    std::optional<RunnerFootprint> localOllamaRunnerFootprint() const;

    static std::optional<SystemMemoryFigures> parseMeminfo(const QByteArray& text);

private:
    QString m_procRoot;
};

} // namespace velmora
