#pragma once

#include "VelmoraTrovik/designkit/DocumentGlassAppearanceRefreshing.h"

#include <QColor>
#include <QWidget>

namespace velmora {

class ClearBackgroundHostingController;

// The root of a document window. Either an opaque paper page (white in light,
// black in dark appearance) behind the content, or, with
// `usesBehindWindowGlass`, a frosted tint over a translucent window so the
// desktop shows through. Qt cannot blur what lies behind a window, so the
// frost tint alone makes the glass.
//
// With `ownsWindowGeometry` false the content never resizes the window.
class DocumentGlassHostingController : public QWidget, public DocumentGlassAppearanceRefreshing {
    Q_OBJECT

public:
    DocumentGlassHostingController(
        QWidget* content, bool ownsWindowGeometry, bool usesBehindWindowGlass, QWidget* parent = nullptr);
    ~DocumentGlassHostingController() override;

    ClearBackgroundHostingController* hosting() const { return m_hosting; }
    bool usesBehindWindowGlass() const { return m_usesBehindWindowGlass; }

    // The colour the surface is painted with in the current appearance: the
    // paper of an opaque page, the frost of a glass one.
    QColor surfaceColor() const;

    // Opaque black in dark, opaque white in light appearance.
    static QColor paperFill(bool dark);

    void refreshDocumentGlassAppearance() override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyOpaquePaperFill(QWidget* view);

    ClearBackgroundHostingController* m_hosting = nullptr;
    const bool m_usesBehindWindowGlass;
};

} // namespace velmora
