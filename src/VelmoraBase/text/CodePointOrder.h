#pragma once

#include <QStringView>

#include <compare>

namespace velmora {

// Strings compared as sequences of Unicode scalar values, independent of
// locale: unlike plain UTF-16 order, a character beyond U+FFFF sorts after
// every character of the basic plane. A proper prefix sorts first.
// Usable as the comparator of std::stable_sort and ordered containers.
struct CodePointOrder {
    static std::strong_ordering compare(QStringView a, QStringView b);

    bool operator()(QStringView a, QStringView b) const { return compare(a, b) < 0; }
};

} // namespace velmora
