/*
 * Builds the materials and stages that the chain tests share, with fixed dates and default texts
 * so that a test spells out just the fields it is about. It also teaches the test framework to
 * print values that have a JSON form.
 */
#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"

#include "VelmoraBase/json/JsonWriter.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>
#include <ostream>

namespace velmora::chaintest {

// Noon UTC of a day in May 2025.
inline QDateTime may(int day)
{
    // A fixed time zone keeps the written JSON the same on each machine: day 1 gives
    // 2025-05-01T12:00:00Z.
    return QDateTime(QDate(2025, 5, day), QTime(12, 0), QTimeZone::utc());
}

inline MuseumChainMaterial material(const QString& id, const QString& sourceID, const QDateTime& date,
    MuseumChainMaterial::Kind kind = MuseumChainMaterial::Kind::note,
    std::optional<QString> quote = std::nullopt, const QString& text = QStringLiteral("材料"))
{
    MuseumChainMaterial material;
    material.id = id;
    material.sourceID = sourceID;
    material.sourceTitle = QStringLiteral("记录 ") + sourceID;
    material.folder = QStringLiteral("工作");
    material.date = date;
    material.kind = kind;
    material.text = text;
    material.quote = std::move(quote);
    return material;
}

inline MuseumChainStage stage(
    MuseumChainStageKind kind, QStringList ids, const QString& summary = QStringLiteral("阶段"))
{
    return MuseumChainStage { kind, summary, std::move(ids) };
}

} // namespace velmora::chaintest

namespace velmora {

// Failures show the values as their JSON.
template <class T>
requires requires(const T& value)
{
    value.toJson();
}
// Declared in the namespace of the values, not in chaintest, because the framework finds it by
// argument-dependent lookup.
void PrintTo(const T& value, std::ostream* out)
{
    // Writing can fail, and a question mark is then printed instead of dereferencing an empty
    // result.
    const auto bytes = JsonWriter::write(value.toJson(), {});
    *out << (bytes ? bytes->toStdString() : std::string("?"));
}

} // namespace velmora
