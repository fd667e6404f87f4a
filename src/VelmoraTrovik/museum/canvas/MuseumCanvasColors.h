#pragma once

#include <QColor>

// The canvas's fixed colours per appearance, and the keyword tints.
namespace velmora::MuseumCanvasColors {

QColor background(bool dark);
// Text and strokes.
QColor lineBase(bool dark);
// Record nodes outside a coloured focus.
QColor recordGrey(bool dark);
QColor gridDot(bool dark);
// The keyword palette's colour of a slot, opaque.
QColor tint(int slot, bool dark);
// One of the six territory hues, by index (taken modulo 6).
QColor territoryHue(int index);
// `from` moved a `fraction` of the way towards `to`.
QColor blended(const QColor& from, const QColor& to, double fraction);
QColor withAlpha(QColor color, double alpha);

} // namespace velmora::MuseumCanvasColors
