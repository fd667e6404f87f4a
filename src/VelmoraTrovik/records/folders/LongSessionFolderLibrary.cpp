#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Emoji.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

namespace velmora {

namespace {

const QString kFolderIcon = QStringLiteral("📁");

// Symbol names older builds stored as icons.
const std::map<QString, QString>& legacyIconAliases()
{
    static const std::map<QString, QString> aliases {
        { QStringLiteral("folder"), QStringLiteral("📁") },
        { QStringLiteral("folder.fill"), QStringLiteral("📁") },
        { QStringLiteral("doc.text"), QStringLiteral("📄") },
        { QStringLiteral("doc.text.fill"), QStringLiteral("📄") },
        { QStringLiteral("mic"), QStringLiteral("🎙️") },
        { QStringLiteral("mic.fill"), QStringLiteral("🎙️") },
        { QStringLiteral("house"), QStringLiteral("🏠") },
        { QStringLiteral("house.fill"), QStringLiteral("🏠") },
        { QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("💬") },
        { QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("💬") },
        { QStringLiteral("calendar"), QStringLiteral("📅") },
        { QStringLiteral("lightbulb"), QStringLiteral("💡") },
        { QStringLiteral("lightbulb.fill"), QStringLiteral("💡") },
        { QStringLiteral("bookmark"), QStringLiteral("🔖") },
        { QStringLiteral("bookmark.fill"), QStringLiteral("🔖") },
    };
    return aliases;
}

std::optional<LongSessionFolderProfile::Keyword> decodeKeyword(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const JsonReader reader(value.toObject());
    auto id = reader.required<QUuid>(u"id");
    auto text = reader.required<QString>(u"text");
    auto isEnabled = reader.required<bool>(u"isEnabled");
    if (!id || !text || !isEnabled)
        return std::nullopt;
    return LongSessionFolderProfile::Keyword { *id, *text, *isEnabled };
}

std::optional<LongSessionFolderProfile> decodeProfile(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const JsonReader reader(value.toObject());
    const auto icon = reader.required<QString>(u"iconName");
    const auto keywords = reader.required<QJsonArray>(u"keywords");
    if (!icon || !keywords)
        return std::nullopt;
    LongSessionFolderProfile profile;
    profile.iconName = LongSessionFolderLibrary::validatedIconName(*icon);
    for (const QJsonValue& element : *keywords) {
        const auto keyword = decodeKeyword(element);
        if (!keyword)
            return std::nullopt;
        profile.keywords.append(*keyword);
    }
    // A bad rule list or purpose is forgiven: the rest of the profile stays.
    if (const QJsonValue rules = reader.object().value(u"contextualCorrectionRules"); rules.isArray()) {
        for (const QJsonValue& element : rules.toArray()) {
            const auto rule = element.isObject() ? ContextualASRCorrectionRule::fromJson(element.toObject())
                                                 : std::nullopt;
            if (!rule) {
                profile.contextualCorrectionRules.clear();
                break;
            }
            profile.contextualCorrectionRules.append(*rule);
        }
    }
    if (const QJsonValue purpose = reader.object().value(u"defaultPromptPurpose"); purpose.isString())
        profile.defaultPromptPurpose = longSessionPromptPurposeFromString(purpose.toString());
    return profile;
}

QJsonObject encodeProfile(const LongSessionFolderProfile& profile)
{
    QJsonArray keywords;
    for (const auto& keyword : profile.keywords) {
        keywords.append(QJsonObject {
            { QStringLiteral("id"), keyword.id.toString(QUuid::WithoutBraces) },
            { QStringLiteral("text"), keyword.text },
            { QStringLiteral("isEnabled"), keyword.isEnabled },
        });
    }
    QJsonArray rules;
    for (const auto& rule : profile.contextualCorrectionRules)
        rules.append(rule.toJson());
    QJsonObject object {
        { QStringLiteral("iconName"), profile.iconName },
        { QStringLiteral("keywords"), keywords },
        { QStringLiteral("contextualCorrectionRules"), rules },
    };
    if (profile.defaultPromptPurpose)
        object.insert(QStringLiteral("defaultPromptPurpose"), toString(*profile.defaultPromptPurpose));
    return object;
}

} // namespace

LongSessionFolderLibrary::Profiles LongSessionFolderLibrary::decode(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    Profiles profiles;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto profile = decodeProfile(it.value());
        if (!profile)
            return {};
        profiles.emplace(it.key(), std::move(*profile));
    }
    return profiles;
}

QByteArray LongSessionFolderLibrary::encode(const Profiles& profiles)
{
    QJsonObject object;
    for (const auto& [name, profile] : profiles)
        object.insert(name, encodeProfile(profile));
    const auto written = JsonWriter::write(JsonValue::fromQJsonValue(object),
        { .layout = JsonWriter::Layout::compact,
            .keyOrder = JsonWriter::KeyOrder::sorted,
            .escapeSlashes = false });
    return written.value_or(QByteArray());
}

QString LongSessionFolderLibrary::defaultIcon(const QString& name)
{
    // Simplified Chinese, Traditional Chinese and English names, in that order.
    static const std::pair<const char16_t*, const char16_t*> tables[] = {
        { u"工作", u"💼" },
        { u"个人", u"🏡" },
        { u"工作", u"💼" },
        { u"個人", u"🏡" },
        { u"Work", u"💼" },
        { u"Personal", u"🏡" },
    };
    for (const auto& [folder, icon] : tables) {
        if (name == QStringView(folder))
            return QString::fromUtf16(icon);
    }
    return kFolderIcon;
}

QString LongSessionFolderLibrary::validatedIconName(const QString& icon)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(icon);
    const auto& aliases = legacyIconAliases();
    if (const auto it = aliases.find(trimmed); it != aliases.end())
        return it->second;
    if (isEmojiIcon(trimmed))
        return trimmed;
    return kFolderIcon;
}

bool LongSessionFolderLibrary::isEmojiIcon(const QString& text)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (Graphemes::count(trimmed) != 1)
        return false;
    const QList<uint> scalars = trimmed.toUcs4();
    if (scalars.size() == 1) {
        const char32_t c = scalars.front();
        if (UnicodeProperties::isDecimalDigit(c) || UnicodeProperties::isLetter(c)
            || UnicodeProperties::isMark(c) || c == U'#' || c == U'*')
            return false;
    }
    for (const uint scalar : scalars) {
        const char32_t c = scalar;
        if (Emoji::isEmoji(c) || Emoji::isEmojiModifier(c) || Emoji::isEmojiModifierBase(c) || c == 0x20E3
            || (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0xE0061 && c <= 0xE007F))
            return true;
    }
    return false;
}

} // namespace velmora
