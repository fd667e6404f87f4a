#pragma once

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"

#include <QString>

#include <optional>

namespace velmora {

// The journal record that closes a delivered dictation's commit: what was
// committed and what the paste and the pasteboard came to. Shared by the
// shortcut's delivery and the panel's.
struct CommitTerminalRecord {
    // Six keys without a result, twelve with one; absent values are JSON
    // nulls, never missing keys. `source` is "deliverable",
    // "frozenStreaming" or "empty"; `outcome` a result's outcome name or
    // "empty".
    static JsonObject payload(const QString& source, const QString& text, const QString& outcome,
        const std::optional<AccessibilityWriter::PasteResult>& pasteResult);
};

} // namespace velmora
