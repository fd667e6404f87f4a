#pragma once

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <array>
#include <optional>

namespace velmora {

// The values of a thinking chain and of a history check, as the chain
// archive keeps them and the chain views read them. Plain values.
//
// JSON: one object per value, keys named like the fields; optional fields are
// left out when absent and read as absent when missing or null; every other
// key is required, and a missing key, a wrong type or an unknown enumeration
// string (matched case-sensitively) fails the value and whatever holds it.
// Unknown keys are ignored; dates are ISO-8601 texts in UTC.

// One numbered material ("M1", "M2", …) the model saw. Identity is `id`.
struct MuseumChainMaterial {
    enum class Kind { viewpoint, note, shortRecording };

    QString id;
    QString sourceID;
    QString sourceTitle;
    // "短录音" for a short dictation.
    QString folder;
    QDateTime date;
    Kind kind = Kind::viewpoint;
    // The role word of a viewpoint.
    std::optional<QString> role;
    QString text;
    // Verbatim words behind the material.
    std::optional<QString> quote;

    bool operator==(const MuseumChainMaterial&) const = default;

    // A note or a short dictation always; a viewpoint only with a quote that
    // is not blank.
    bool hasVerbatimEvidence() const;

    JsonValue toJson() const;
    static JsonReadResult<MuseumChainMaterial> decode(const JsonReader& reader);
};

// "viewpoint", "note", "shortRecording".
QString toString(MuseumChainMaterial::Kind kind);
std::optional<MuseumChainMaterial::Kind> museumChainMaterialKindFromString(QStringView raw);

enum class MuseumChainStageKind { problem, attempt, constraint, pivot, resolution, open };

inline constexpr std::array<MuseumChainStageKind, 6> kAllMuseumChainStageKinds {
    MuseumChainStageKind::problem, MuseumChainStageKind::attempt, MuseumChainStageKind::constraint,
    MuseumChainStageKind::pivot, MuseumChainStageKind::resolution, MuseumChainStageKind::open
};

// The case names.
QString toString(MuseumChainStageKind kind);
std::optional<MuseumChainStageKind> museumChainStageKindFromString(QStringView raw);

// One stage of a chain.
struct MuseumChainStage {
    MuseumChainStageKind kind = MuseumChainStageKind::problem;
    QString summary;
    // In the model's order, without repeats.
    QStringList materialIDs;

    bool operator==(const MuseumChainStage&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<MuseumChainStage> decode(const JsonReader& reader);
};

// A link between two stages of one chain, by their positions.
struct MuseumChainEdge {
    enum class Kind { leadsTo, blockedBy, answers, revises, conflicts };

    int from = 0;
    // The parser stores the higher position here.
    int to = 0;
    Kind kind = Kind::leadsTo;

    bool operator==(const MuseumChainEdge&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<MuseumChainEdge> decode(const JsonReader& reader);
};

inline constexpr std::array<MuseumChainEdge::Kind, 5> kAllMuseumChainEdgeKinds {
    MuseumChainEdge::Kind::leadsTo, MuseumChainEdge::Kind::blockedBy, MuseumChainEdge::Kind::answers,
    MuseumChainEdge::Kind::revises, MuseumChainEdge::Kind::conflicts
};

// "leads_to", "blocked_by", "answers", "revises", "conflicts".
QString toString(MuseumChainEdge::Kind kind);
std::optional<MuseumChainEdge::Kind> museumChainEdgeKindFromString(QStringView raw);

// Types both chain conflicts and history findings.
enum class MuseumChainFindingType { conflict, premiseDiffers, changed };

inline constexpr std::array<MuseumChainFindingType, 3> kAllMuseumChainFindingTypes {
    MuseumChainFindingType::conflict, MuseumChainFindingType::premiseDiffers, MuseumChainFindingType::changed
};

// "conflict", "premise_differs", "changed".
QString toString(MuseumChainFindingType type);
std::optional<MuseumChainFindingType> museumChainFindingTypeFromString(QStringView raw);

// Two materials of one chain that collide; `a` is the earlier one.
struct MuseumChainConflict {
    QString a;
    QString b;
    MuseumChainFindingType type = MuseumChainFindingType::conflict;
    QString note;

    bool operator==(const MuseumChainConflict&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<MuseumChainConflict> decode(const JsonReader& reader);
};

// One saved chain, filed under `scopeKey`.
struct MuseumThinkingChainResult {
    QString scopeKey;
    QString scopeTitle;
    // The fingerprint of the materials it was built from.
    QString materialHash;
    QString promptVersion;
    QDateTime createdAt;
    QList<MuseumChainMaterial> materials;
    QList<MuseumChainStage> stages;
    QList<MuseumChainConflict> conflicts;
    int omittedCount = 0;
    bool includesShortRecordings = false;
    // Absent: only the links derived from conflicts are drawn.
    std::optional<QList<MuseumChainEdge>> edges;

    bool operator==(const MuseumThinkingChainResult&) const = default;

    // The first material with exactly this id.
    std::optional<MuseumChainMaterial> material(QStringView id) const;
    // The stored edges, then one `conflicts` edge for each pair of stages a
    // conflict joins that no stored edge joins yet.
    QList<MuseumChainEdge> graphEdges() const;

    JsonValue toJson() const;
    static JsonReadResult<MuseumThinkingChainResult> decode(const JsonReader& reader);
};

// One earlier material that collides with a seed viewpoint.
struct MuseumHistoryFinding {
    MuseumChainMaterial material;
    MuseumChainFindingType type = MuseumChainFindingType::conflict;
    QString note;

    bool operator==(const MuseumHistoryFinding&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<MuseumHistoryFinding> decode(const JsonReader& reader);
};

// One saved history check.
struct MuseumHistoryConflictResult {
    QString seedKey;
    QString seedPoint;
    QString materialHash;
    QString promptVersion;
    QDateTime createdAt;
    QList<MuseumHistoryFinding> findings;
    int comparedCount = 0;

    bool operator==(const MuseumHistoryConflictResult&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<MuseumHistoryConflictResult> decode(const JsonReader& reader);
};

// One short dictation read from a day file. Never stored.
struct MuseumShortEntry {
    QString id;
    QDateTime date;
    QString text;
    QUrl fileURL;

    bool operator==(const MuseumShortEntry&) const = default;
};

} // namespace velmora
