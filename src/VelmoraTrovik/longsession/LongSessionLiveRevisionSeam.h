#pragma once

#include <QString>
#include <QUuid>

namespace velmora {

// The segment a text outcome was published for, kept so the next segment of
// the same capture can be revised against it.
struct LongSessionLiveRevisionSeam {
    QUuid seriesID;
    int segmentIndex = 0;
    // Its engine text after the overlap removal, before the other stages.
    QString preContextualText;

    bool operator==(const LongSessionLiveRevisionSeam&) const = default;
};

} // namespace velmora
