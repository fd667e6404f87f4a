#pragma once

#include <QString>
#include <QStringView>

namespace velmora {

// Unicode normalization forms and canonical equivalence. Safe from any
// thread. Should ICU data be missing, the text comes back unchanged.
class Normalization {
public:
    static QString nfc(QStringView text);
    static QString nfd(QStringView text);
    static QString nfkc(QStringView text);

    // Canonically equivalent strings are equal: a precomposed "é" equals "e"
    // followed by U+0301, whatever the order of combining marks of
    // different classes.
    static bool canonicallyEqual(QStringView a, QStringView b);
};

} // namespace velmora
