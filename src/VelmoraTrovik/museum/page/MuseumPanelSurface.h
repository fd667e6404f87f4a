#pragma once

#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include <QWidget>

#include <functional>

namespace velmora {

// The background of the museum page's floating panels (the error bar, the
// search and side panels, the node card): a rounded card on the text
// background with a faint outline and shadow.
class MuseumPanelSurface final : public QWidget {
    Q_OBJECT

public:
    MuseumPanelSurface(std::function<MuseumViewContext()> context, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<MuseumViewContext()> m_context;
};

} // namespace velmora
