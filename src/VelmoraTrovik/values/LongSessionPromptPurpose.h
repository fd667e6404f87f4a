#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// What a long session is: a meeting among several people, or a personal recording.
enum class LongSessionPromptPurpose { meeting, personal };

inline constexpr std::array<LongSessionPromptPurpose, 2> kAllLongSessionPromptPurposes{LongSessionPromptPurpose::meeting, LongSessionPromptPurpose::personal};

// Raw values "meeting", "personal".
inline QString toString(LongSessionPromptPurpose value)
{
    switch (value) {
    case LongSessionPromptPurpose::meeting:
        return QStringLiteral("meeting");
    case LongSessionPromptPurpose::personal:
        return QStringLiteral("personal");
    }
    return QStringLiteral("meeting");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<LongSessionPromptPurpose> longSessionPromptPurposeFromString(const QString& raw)
{
    for (LongSessionPromptPurpose value : kAllLongSessionPromptPurposes) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
