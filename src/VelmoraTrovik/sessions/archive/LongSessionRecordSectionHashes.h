#pragma once

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

// A record's sections and their fingerprints, apart from the record's
// document model, so that what only keeps a baseline does not pull it in.
namespace velmora::LongSessionRecordDocument {

// In the order the sections stand in a record; every loop follows it.
enum class Section { overview, insights, structured, raw };

inline constexpr std::array<Section, 4> kAllSections { Section::overview, Section::insights,
    Section::structured, Section::raw };

// Lower-case hexadecimal SHA-256 of "value:" and a component's value, or of
// "missing" when the component is absent.
struct SectionHashes {
    QString title;
    QString overview;
    QString insights;
    QString structured;
    QString raw;

    const QString& hash(Section section) const;

    bool operator==(const SectionHashes&) const = default;

    QJsonObject toJson() const;
    static std::optional<SectionHashes> fromJson(const QJsonObject& object);
};

} // namespace velmora::LongSessionRecordDocument
