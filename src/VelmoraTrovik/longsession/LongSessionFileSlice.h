#pragma once

#include <QString>

namespace velmora {

// One slice of an imported file: its place in the slicer's list, its range
// in the source and its WAVE file.
struct LongSessionFileSlice {
    int index = 0; // from 0, without gaps
    double startSec = 0;
    double endSec = 0;
    QString url; // path of the slice's WAVE file

    bool operator==(const LongSessionFileSlice&) const = default;
};

} // namespace velmora
