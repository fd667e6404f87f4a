#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace velmora::museumtest {

// A keyword as the rules file would hold it.
inline MuseumKeyword kw(const QString& id, const QString& name, QStringList aliases, bool enabled,
    std::optional<bool> pendingReview = std::nullopt)
{
    MuseumKeyword keyword;
    keyword.id = id;
    keyword.name = name;
    keyword.aliases = std::move(aliases);
    keyword.enabled = enabled;
    keyword.pendingReview = pendingReview;
    return keyword;
}

// Midnight UTC of the n-th day after a fixed start.
inline QDateTime day(int n)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + n * 86'400, QTimeZone::utc());
}

} // namespace velmora::museumtest
