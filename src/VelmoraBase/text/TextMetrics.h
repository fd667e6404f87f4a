#pragma once

#include <QStringView>

namespace velmora {

// The four ways text length is measured. A lone surrogate counts as one
// scalar and as the three UTF-8 bytes of the replacement character it
// becomes when encoded.
class TextMetrics {
public:
    static qsizetype graphemeCount(QStringView text);
    static qsizetype scalarCount(QStringView text);
    static qsizetype utf16Count(QStringView text) { return text.size(); }
    static qsizetype utf8ByteCount(QStringView text);
    // Scalars that are neither white space nor line breaks
    // (TextTrimming::isWhitespaceOrNewline).
    static qsizetype nonBlankScalarCount(QStringView text);
};

} // namespace velmora
