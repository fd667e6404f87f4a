#pragma once

#include <QString>

namespace velmora {

// Linux allows 255 bytes per file name, and a title of 100 Chinese characters
// is already 300 bytes of UTF-8. These cut a name at the last grapheme
// boundary that fits, so no character (or emoji sequence) is split.
class FileNameLimit {
public:
    static constexpr int kMaxNameBytes = 255;

    static int utf8Length(const QString& text);

    // `text` cut to at most maxBytes of UTF-8.
    static QString capped(const QString& text, int maxBytes = kMaxNameBytes);

    // `stem` cut so that stem + suffix (e.g. ".md") fits in maxBytes; the
    // suffix is kept whole. A suffix that alone is too long is cut as well.
    static QString cappedFileName(const QString& stem, const QString& suffix, int maxBytes = kMaxNameBytes);
};

} // namespace velmora
