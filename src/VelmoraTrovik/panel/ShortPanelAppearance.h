#pragma once

#include "VelmoraTrovik/panel/ShortPanelPalette.h"

#include <QObject>
#include <QPointer>
#include <QWidget>


namespace velmora {

class VLSystemAppearance;

// Gives a view tree the short-panel palette of the appearance its root is
// drawn in (light or dark: the one set on it or an ancestor, else the
// desktop's) and of the desktop's contrast preference. Installed once on the root; every widget inside reads
// the inks with ShortPanelPalette::of(). The palette is computed on each read, and the tree repaints when the
// desktop's appearance or accessibility preferences change, so every ink switches at once. Main thread only.
class ShortPanelAppearance final : public QObject {
    Q_OBJECT

public:
    // Installs on `root` (once; a second call returns the first instance).
    // The instance lives as long as `root`; `systemAppearance` must outlive
    // it.
    static ShortPanelAppearance* install(QWidget* root, VLSystemAppearance& systemAppearance);
    // The instance on `widget` or its nearest ancestor that has one.
    static const ShortPanelAppearance* nearest(const QWidget* widget);

    QWidget* root() const { return m_root; }
    ShortPanelPalette palette() const;

private:
    ShortPanelAppearance(QWidget* root, VLSystemAppearance& systemAppearance);
    void repaintTree();

    QPointer<QWidget> m_root;
    VLSystemAppearance& m_systemAppearance;
};

} // namespace velmora
