#pragma once

#include <QString>

namespace velmora {

// One kind of structure request; callers key their behaviour on `id`.
struct StructureMode {
    QString id;

    bool operator==(const StructureMode&) const = default;
};

} // namespace velmora
