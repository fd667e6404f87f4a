/*
 * Packs JSON into a one-line comment, opening plus Base64 plus a fixed closing, and unpacks it
 * again. The caller passes the same opening to both directions; decode checks the frame and limits
 * but leaves parsing the JSON to its caller.
 */
#include "VelmoraRecords/document/PlacementComment.h"

#include "VelmoraBase/hash/Base64.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

namespace velmora {

namespace {

const QStringView kClosing = u" -->";

} // namespace

bool PlacementComment::isValidText(QStringView text, qsizetype maximumCharacters)
{
    if (TextTrimming::isBlank(text) || Graphemes::count(text) > maximumCharacters)
        return false;
    return !UnicodeProperties::containsScalar(
        text, [](char32_t c) { return UnicodeProperties::isControl(c) || UnicodeProperties::isFormat(c); });
}

std::optional<QString> PlacementComment::encode(QStringView opening, const JsonValue& json)
{
    const auto bytes = JsonWriter::write(json,
        { .layout = JsonWriter::Layout::compact,
            .keyOrder = JsonWriter::KeyOrder::sorted,
            .escapeSlashes = true });
    // The limit is on the JSON before Base64. At 8192 bytes the payload grows to 10924 characters,
    // which leaves 5456 bytes for the opening before decode's limit on the whole comment is
    // passed.
    if (!bytes || bytes->size() > kMaximumJsonByteCount)
        return std::nullopt;
    return opening.toString() + Base64::encodeToString(*bytes) + kClosing.toString();
}

std::optional<QByteArray> PlacementComment::decode(QStringView opening, QStringView text)
{
    // Line breaks stay: a comment is one line.
    const QString trimmed = TextTrimming::trimmedSpacesAndTabs(text);
    // Size is measured in UTF-8 bytes after trimming, so surrounding spaces and tabs don't count.
    if (trimmed.toUtf8().size() > kMaximumCommentByteCount || !trimmed.startsWith(opening)
        || !trimmed.endsWith(kClosing))
        return std::nullopt;
    const QStringView payload
        = QStringView(trimmed).sliced(opening.size(), trimmed.size() - opening.size() - kClosing.size());
    std::optional<QByteArray> json = Base64::decode(payload);
    if (!json || json->size() > kMaximumJsonByteCount)
        return std::nullopt;
    return json;
}

} // namespace velmora
