#pragma once

#include "VelmoraBase/json/JsonReadResult.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace velmora {

class JsonObject;
enum class AppLanguage;

// The response schema a local meeting call is held to. Raw values are the case names.
enum class LocalMeetingResponseShape {
    rolling,
    extraction,
    merge,
    overview,
    citedSummary,
    grouping,
    topicScan,
    topicAlignment,
    topicSubstageNotes,
    topicSynthesis,
    singleWindowTopics,
};

inline constexpr std::array<LocalMeetingResponseShape, 11> kAllLocalMeetingResponseShapes{
    LocalMeetingResponseShape::rolling,        LocalMeetingResponseShape::extraction,
    LocalMeetingResponseShape::merge,          LocalMeetingResponseShape::overview,
    LocalMeetingResponseShape::citedSummary,   LocalMeetingResponseShape::grouping,
    LocalMeetingResponseShape::topicScan,      LocalMeetingResponseShape::topicAlignment,
    LocalMeetingResponseShape::topicSubstageNotes, LocalMeetingResponseShape::topicSynthesis,
    LocalMeetingResponseShape::singleWindowTopics};

QString toString(LocalMeetingResponseShape shape);
// Exact, case-sensitive match of a raw value.
std::optional<LocalMeetingResponseShape> localMeetingResponseShapeFromString(const QString& raw);

// The identifier of the structure mode a user starts with ("clean_transcript");
// the catalog of modes (llm/) builds that mode under it.
QString defaultStructureModeId();

// One kind of language-model call: prompts, sampling, limits and the shape
// its answer must take. Callers key their behaviour on `id`.
struct StructureMode {
    QString id;
    QMap<QString, QString> displayName; // keyed "zhCN", "zhTW", "en"
    QString systemPrompt;
    QString userPromptTemplate;
    double temperature = 0;
    qint64 maxOutputTokens = 0; // cloud
    qint64 localMaxOutputTokens = 0; // on-device and local
    bool allowsFoundationModels = false;
    bool usesCommonPrefix = false;
    std::optional<qint64> maxTranscriptCharsOverride;
    bool usesSourceUnitDetailJSON = false;
    std::optional<QStringList> localAllowedInsightKinds;
    std::optional<QList<qint64>> localRevisableInsightTargets;
    std::optional<LocalMeetingResponseShape> localMeetingResponseShape;
    std::optional<QString> localProseLeadOverride; // "zh" or "en"

    bool operator==(const StructureMode&) const = default;

    // The name in that language, else the zhCN name, else the en name, else the id.
    QString name(AppLanguage language) const;

    // The answer must be exactly one JSON object.
    bool requiresSingleJSONObject() const;

    // The compact, key-sorted JSON schema a local model must follow, or
    // nothing when the mode has none. Only the bracketed source ([S12]) and
    // history ([H3_7]) identifiers of the transcript matter.
    std::optional<QByteArray> localResponseJSONSchema(const QString& transcript) const;

    // Keys in field order; absent optionals are left out.
    JsonObject toJson() const;
    static JsonReadResult<StructureMode> fromJson(const JsonReader& reader);
};

} // namespace velmora
