#pragma once

#include <QtGlobal>

namespace velmora {

// A half-open span of UTF-16 code units, the unit every range handed between
// components is counted in.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool isEmpty() const { return length == 0; }

    static TextRange fromBounds(qsizetype start, qsizetype end) { return { start, end - start }; }

    bool operator==(const TextRange&) const = default;
};

} // namespace velmora
