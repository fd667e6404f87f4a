#pragma once

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QLabel>
#include <QString>

namespace velmora::UsageGuideWidgets {

// A text of the guide in the kit's font and colour; wrapping texts are
// always shown at their full height.
QLabel* text(const QString& content, qreal size, VLFontWeight weight, const VLColor& color, AppLanguage language,
    bool wraps, QWidget* parent = nullptr);
// A symbol of the kit in `color`, `size` pixels square; empty when the kit
// has none of that name.
QLabel* symbol(const QString& name, const VLColor& color, int size, QWidget* parent = nullptr);
// A completion mark, the title and the detail, read as one element.
QWidget* statusLine(const QString& title, const QString& detail, bool complete, AppLanguage language);
// A row with a hairline along its bottom edge.
QWidget* hairlineRow(QWidget* parent = nullptr);

} // namespace velmora::UsageGuideWidgets
