#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// What follows a dictation: paste it as is, structure it then paste, or wait for and paste the structured text.
enum class PostDictationAction { pasteRaw, structureThenPaste, pasteStructured };

inline constexpr std::array<PostDictationAction, 3> kAllPostDictationActions{PostDictationAction::pasteRaw, PostDictationAction::structureThenPaste, PostDictationAction::pasteStructured};

// Raw values "pasteRaw", "structureThenPaste", "pasteStructured".
inline QString toString(PostDictationAction value)
{
    switch (value) {
    case PostDictationAction::pasteRaw:
        return QStringLiteral("pasteRaw");
    case PostDictationAction::structureThenPaste:
        return QStringLiteral("structureThenPaste");
    case PostDictationAction::pasteStructured:
        return QStringLiteral("pasteStructured");
    }
    return QStringLiteral("pasteRaw");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<PostDictationAction> postDictationActionFromString(const QString& raw)
{
    for (PostDictationAction value : kAllPostDictationActions) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
