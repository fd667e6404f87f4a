#pragma once

#include <QString>

#include <optional>

namespace velmora {

// Where one Whisper run computes.
enum class WhisperExecutionBackend { cpu, metal };

// Raw values "cpu", "metal".
QString toString(WhisperExecutionBackend backend);
std::optional<WhisperExecutionBackend> whisperExecutionBackendFromString(const QString& raw);

} // namespace velmora
