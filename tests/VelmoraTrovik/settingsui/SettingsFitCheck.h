/*
 * Measures a settings page that is already built and laid out, and returns one line of text for
 * each thing that does not fit, so an empty list means that the page passed. The widgets of the
 * selected section's column come first, measured against the viewport of its scroll area; the
 * sidebar rows follow, measured against a fixed allowance. Nothing is resized on the way, so the
 * caller has to show the view and let its layout settle first, or the sizes read are not the ones
 * on screen.
 */
#pragma once

#include "VelmoraTrovik/settingsui/SettingsView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QStringList>

namespace velmora::test {

// Everything on a settings page that does not fit: a widget reaching past
// the visible column, a one-line label whose text is wider than the label
// without ending in "…", a button narrower than its title, a sidebar title
// that had to be shortened. Each finding names the widget.
inline QStringList settingsOverflows(SettingsView& view)
{
    QStringList found;
    const auto describe = [](const QWidget* widget) {
        QString name = widget->objectName();
        // An unnamed widget borrows the name of its nearest named ancestor: a label two unnamed
        // levels below "a.b" reads "a.b > child". The name stays empty if no ancestor has one.
        for (const QWidget* up = widget->parentWidget(); name.isEmpty() && up; up = up->parentWidget())
            name = up->objectName().isEmpty() ? QString() : up->objectName() + QStringLiteral(" > child");
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            text = button->text();
        return QStringLiteral("%1 %2 \"%3\"")
            .arg(QString::fromUtf8(widget->metaObject()->className()), name, text);
    };

    auto* area
        = view.findChild<QScrollArea*>(QStringLiteral("settings.column.") + toString(view.selectedSection()));
    // Reported as a finding, so that a page without a column fails the caller's check for an empty
    // list instead of passing unmeasured.
    if (!area || !area->widget())
        return { QStringLiteral("no column") };
    QWidget* viewport = area->viewport();
    for (QWidget* widget : area->widget()->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(area->widget()) || widget->width() <= 0)
            continue;
        const QRect box(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        // QRect::right() is left + width - 1: in a viewport 400 wide, a widget at 0 with width 400
        // ends at 399 and fits, one of width 401 ends at 400 and is reported. Height is not
        // compared here, since a column may scroll.
        if (box.left() < 0 || box.right() >= viewport->width())
            found << QStringLiteral("past the column (%1..%2 of %3): ")
                         .arg(box.left())
                         .arg(box.right())
                         .arg(viewport->width())
                    + describe(widget);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->wordWrap() && label->height() < label->heightForWidth(label->width()))
                found << QStringLiteral("cut lines (%1 < %2): ")
                             .arg(label->height())
                             .arg(label->heightForWidth(label->width()))
                        + describe(label);
            // The advance measured below holds for one line of plain text. Markup would be counted
            // as if it were shown, and a cache key other than 0 means that the label has a
            // picture.
            if (label->wordWrap() || label->property("elidesText").toBool() || label->text().isEmpty()
                || Qt::mightBeRichText(label->text()) || label->pixmap().cacheKey() != 0)
                continue;
            const qreal needed = QFontMetricsF(label->font()).horizontalAdvance(label->text());
            if (needed > label->contentsRect().width())
                found
                    << QStringLiteral("cut label (%1 > %2): ").arg(needed).arg(label->contentsRect().width())
                        + describe(label);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!button->text().isEmpty() && button->width() < button->sizeHint().width())
                found << QStringLiteral("cut button (%1 < %2): ")
                             .arg(button->width())
                             .arg(button->sizeHint().width())
                        + describe(button);
        }
    }
    for (auto* row : view.sidebar()->findChildren<QAbstractButton*>()) {
        if (!row->objectName().startsWith(u"settings.section."))
            continue;
        // The row draws its symbol and 35 px of insets before the title and
        // keeps 2 free after it.
        const int room = row->width() - 37;
        // A row 200 px wide leaves 163 for its title: 163 fits, 163.5 is reported, as the advance
        // is fractional and not rounded.
        if (QFontMetricsF(row->font()).horizontalAdvance(row->text()) > room)
            found << QStringLiteral("cut sidebar title: ") + row->text();
    }
    return found;
}

} // namespace velmora::test
