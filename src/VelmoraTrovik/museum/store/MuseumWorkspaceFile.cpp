/*
 * Converts the canvas workspace to JSON and back. encode builds an object from small helpers for
 * points, string lists and the exploration; decode reads the same keys through matching helpers
 * and checks them before it returns anything. The two sides have to agree on which keys are
 * required, since a required key that encode leaves out would make its own output unreadable. No
 * state is kept between calls.
 */
#include "VelmoraTrovik/museum/store/MuseumWorkspaceFile.h"

#include "VelmoraBase/json/JsonValue.h"

#include <cmath>

namespace velmora::MuseumWorkspaceFile {

namespace {

// Accepts lists and sets alike and writes the strings in the container's own iteration order.
JsonValue stringArray(const auto& strings)
{
    JsonArray array;
    for (const QString& string : strings)
        array.emplace_back(string);
    return JsonValue(std::move(array));
}

JsonValue pointJson(const MuseumPoint& point)
{
    JsonObject object;
    object.append(QStringLiteral("x"), point.x);
    object.append(QStringLiteral("y"), point.y);
    return JsonValue(std::move(object));
}

// Only period and route are written unconditionally, matching the two keys readExploration
// requires. A set that is present but empty is still written, as [], and so stays distinct from
// one that is absent.
JsonValue explorationJson(const MuseumExploration& exploration)
{
    JsonObject object;
    if (exploration.folder)
        object.append(QStringLiteral("folder"), *exploration.folder);
    if (exploration.folders)
        object.append(QStringLiteral("folders"), stringArray(*exploration.folders));
    object.append(QStringLiteral("period"), exploration.period);
    if (exploration.visibleIDs)
        object.append(QStringLiteral("visibleIDs"), stringArray(*exploration.visibleIDs));
    if (exploration.selectedID)
        object.append(QStringLiteral("selectedID"), *exploration.selectedID);
    if (exploration.readingTopicID)
        object.append(QStringLiteral("readingTopicID"), *exploration.readingTopicID);
    if (exploration.pathStart)
        object.append(QStringLiteral("pathStart"), *exploration.pathStart);
    object.append(QStringLiteral("route"), stringArray(exploration.route));
    if (exploration.sourceFilter)
        object.append(QStringLiteral("sourceFilter"), toString(*exploration.sourceFilter));
    if (exploration.showsInstructions)
        object.append(QStringLiteral("showsInstructions"), *exploration.showsInstructions);
    if (exploration.onlyCrossProject)
        object.append(QStringLiteral("onlyCrossProject"), *exploration.onlyCrossProject);
    return JsonValue(std::move(object));
}

bool isFinite(const MuseumPoint& point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// Gives nothing if either coordinate is missing or not a number. Finiteness is left to the caller,
// which tests it with isFinite.
std::optional<MuseumPoint> readPoint(const JsonReader& reader)
{
    const auto x = reader.required<double>(u"x");
    const auto y = reader.required<double>(u"y");
    if (!x || !y)
        return std::nullopt;
    return MuseumPoint { *x, *y };
}

// Separates three cases: a failed read clears ok, an absent key gives nothing but leaves ok alone,
// and a list becomes a set. Since ok is never set back to true, one flag can serve several reads,
// and the caller must start it at true.
std::optional<MuseumStringSet> readSet(const JsonReadResult<std::optional<QList<QString>>>& list, bool& ok)
{
    if (!list) {
        ok = false;
        return std::nullopt;
    }
    if (!*list)
        return std::nullopt;
    return MuseumStringSet((*list)->cbegin(), (*list)->cend());
}

// Reads every key first, then judges them together, so nothing is copied from an exploration with
// a bad key.
std::optional<MuseumExploration> readExploration(const JsonReader& reader)
{
    MuseumExploration exploration;
    bool ok = true;
    const auto folder = reader.optional<QString>(u"folder");
    const auto period = reader.required<int>(u"period");
    const auto selected = reader.optional<QString>(u"selectedID");
    const auto reading = reader.optional<QString>(u"readingTopicID");
    const auto pathStart = reader.optional<QString>(u"pathStart");
    const auto route = reader.required<QList<QString>>(u"route");
    const auto filter = reader.optionalEnum(u"sourceFilter", museumSourceFilterFromString);
    const auto instructions = reader.optional<bool>(u"showsInstructions");
    const auto crossProject = reader.optional<bool>(u"onlyCrossProject");
    exploration.folders = readSet(reader.optional<QList<QString>>(u"folders"), ok);
    exploration.visibleIDs = readSet(reader.optional<QList<QString>>(u"visibleIDs"), ok);
    // These tests ask whether each read failed. An absent optional key passes them, and the
    // assignments below then copy its empty optional. For the two sets that question is answered
    // by ok, because their results look the same for absent and failed.
    if (!ok || !folder || !period || !selected || !reading || !pathStart || !route || !filter || !instructions
        || !crossProject)
        return std::nullopt;
    exploration.folder = *folder;
    exploration.period = *period;
    exploration.selectedID = *selected;
    exploration.readingTopicID = *reading;
    exploration.pathStart = *pathStart;
    exploration.route = *route;
    exploration.sourceFilter = *filter;
    exploration.showsInstructions = *instructions;
    exploration.onlyCrossProject = *crossProject;
    return exploration;
}

} // namespace

// Optional members are appended only when set. The append order is the key order of the file, so
// moving a line changes the bytes written.
std::expected<QByteArray, JsonWriteError> encode(const MuseumWorkspace& workspace)
{
    JsonObject object;
    JsonObject positions;
    for (const auto& [id, point] : workspace.positions)
        positions.append(id, pointJson(point));
    object.append(QStringLiteral("positions"), JsonValue(std::move(positions)));
    object.append(QStringLiteral("pinned"), stringArray(workspace.pinned));
    object.append(QStringLiteral("scale"), workspace.scale);
    object.append(QStringLiteral("offset"), pointJson(workspace.offset));
    object.append(QStringLiteral("hasCamera"), workspace.hasCamera);
    if (workspace.exploration)
        object.append(QStringLiteral("exploration"), explorationJson(*workspace.exploration));
    if (workspace.layoutVersion)
        object.append(QStringLiteral("layoutVersion"), *workspace.layoutVersion);
    if (workspace.layoutSignature)
        object.append(QStringLiteral("layoutSignature"), *workspace.layoutSignature);
    return JsonWriter::write(JsonValue(std::move(object)), JsonWriter::Options {});
}

// Fills a local workspace and returns it only at the end, so a caller never sees one that is half
// restored. Reasons for a refusal are not passed on; each one ends in the same empty result.
std::optional<MuseumWorkspace> decode(const QByteArray& bytes)
{
    const auto parsed = JsonReader::parse(bytes);
    if (!parsed)
        return std::nullopt;
    const JsonReader& reader = *parsed;
    MuseumWorkspace workspace;

    const auto positions = reader.required<QJsonObject>(u"positions");
    if (!positions)
        return std::nullopt;
    // Each value must itself be an object with x and y. One bad position refuses the file instead
    // of being skipped, so a layout cannot come back with some of its points silently gone.
    for (auto it = positions->constBegin(); it != positions->constEnd(); ++it) {
        const auto object
            = JsonReader::decode<JsonReader>(it.value(), reader.pathOf(u"positions") + u'.' + it.key());
        if (!object)
            return std::nullopt;
        const auto point = readPoint(*object);
        if (!point || !isFinite(*point))
            return std::nullopt;
        workspace.positions.emplace(it.key(), *point);
    }
    const auto pinned = reader.required<QList<QString>>(u"pinned");
    const auto scale = reader.required<double>(u"scale");
    const auto offset = reader.required<JsonReader>(u"offset");
    const auto hasCamera = reader.required<bool>(u"hasCamera");
    const auto exploration = reader.optional<JsonReader>(u"exploration");
    const auto version = reader.optional<int>(u"layoutVersion");
    const auto signature = reader.optional<QString>(u"layoutSignature");
    // As in readExploration, a missing optional key passes here; only a key whose read failed
    // refuses the file.
    if (!pinned || !scale || !offset || !hasCamera || !exploration || !version || !signature)
        return std::nullopt;
    const auto offsetPoint = readPoint(*offset);
    // Checked here because readPoint lets any number through, and the scale has no helper of its
    // own.
    if (!offsetPoint || !isFinite(*offsetPoint) || !std::isfinite(*scale))
        return std::nullopt;
    // The outer result was checked above, so this asks whether the key was there. Without it the
    // workspace simply has no exploration, but one that is present and unreadable refuses
    // everything, positions included.
    if (*exploration) {
        auto restored = readExploration(**exploration);
        if (!restored)
            return std::nullopt;
        workspace.exploration = *std::move(restored);
    }
    // Names repeated in the file's list fall together in the set.
    workspace.pinned = MuseumStringSet(pinned->cbegin(), pinned->cend());
    workspace.scale = *scale;
    workspace.offset = *offsetPoint;
    workspace.hasCamera = *hasCamera;
    // The layout version and signature are handed on as read. Nothing here compares them with a
    // current layout, so a caller that depends on them has to do so itself.
    workspace.layoutVersion = *version;
    workspace.layoutSignature = *signature;
    return workspace;
}

} // namespace velmora::MuseumWorkspaceFile
