#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace velmora {

// The three trim sets. Trimming looks at code points, not user-perceived
// characters, so a combining mark after a trimmed space stays.
class TextTrimming {
public:
    // Space (U+0020) and tab (U+0009) only.
    static bool isSpaceOrTab(char32_t c) { return c == U' ' || c == U'\t'; }

    // White space without line breaks: the space separators (Zs, which
    // include U+00A0 and U+3000) and tab.
    static bool isWhitespace(char32_t c);

    // White space and line breaks: the Unicode separator categories (Zs, Zl,
    // Zp, which include U+00A0 and U+3000), tab, U+000A–U+000D and U+0085.
    static bool isWhitespaceOrNewline(char32_t c);

    static QString trimmedSpacesAndTabs(QStringView text);
    static QString trimmedWhitespaces(QStringView text);
    static QString trimmedWhitespacesAndNewlines(QStringView text);

    // Empty after trimming white space and line breaks.
    static bool isBlank(QStringView text);

    // The runs between Unicode White_Space scalars; empty runs are dropped.
    static QStringList splitAtWhiteSpace(QStringView text);
};

} // namespace velmora
