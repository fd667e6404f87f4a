#pragma once

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>

namespace velmora {

// The interface's symbols by name ("gearshape", "waveform", ...): one table
// of small SVG drawings on a 24 × 24 grid, drawn in one colour. Views ask by
// the symbol name and get a pixmap at the size they draw.
class VLSymbols {
public:
    // The drawing with every stroke and fill in `color`; nothing for a name
    // the table does not know.
    static std::optional<QByteArray> svg(const QString& name, const QColor& color);
    // `size` device-independent pixels square, at `devicePixelRatio`; an
    // empty pixmap for an unknown name. Drawn once per name, colour, size and
    // ratio and kept. Main thread only, like every pixmap.
    static QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
    static bool contains(const QString& name);
};

} // namespace velmora
