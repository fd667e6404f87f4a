#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace velmora::MuseumChainParser {

// The dates of one call's materials by id, and the time order of stages that
// cite them. A stage without a dated material begins in the far future and
// ends in the far past.
class MaterialDates {
public:
    explicit MaterialDates(const QList<MuseumChainMaterial>& materials);

    QDateTime earliest(const MuseumChainStage& stage) const;
    QDateTime latest(const MuseumChainStage& stage) const;
    // The earliest beginning of the problem and constraint stages; none
    // without such a stage.
    std::optional<QDateTime> anchor(const QList<MuseumChainStage>& stages) const;
    // A pivot or resolution that ends before the anchor.
    bool endsBeforeAnchor(const MuseumChainStage& stage, const std::optional<QDateTime>& anchor) const;
    // Ordered by beginning; ties keep their order.
    QList<MuseumChainStage> chronological(const QList<MuseumChainStage>& stages) const;

private:
    QHash<QString, QDateTime> m_dates;
};

} // namespace velmora::MuseumChainParser
