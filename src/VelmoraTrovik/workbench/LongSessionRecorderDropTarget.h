#pragma once

#include "VelmoraTrovik/workbench/LongSessionDroppedItems.h"

#include <QObject>

class QWidget;

namespace velmora {

// Takes drops on the recorder in the window's strip: every dropped item
// (a URL, else each line of a dropped text) completes one after another on
// the next turns of the event loop, as the items of a drop do, and goes
// through the dropped items' rules to the importer. Clicks pass through to
// the recorder's buttons. Main thread only.
class LongSessionRecorderDropTarget final : public QObject {
    Q_OBJECT

public:
    LongSessionRecorderDropTarget(LongSessionDroppedItems::Environment environment, QWidget* target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LongSessionDroppedItems m_items;
};

} // namespace velmora
