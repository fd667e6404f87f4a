#include "VelmoraTrovik/values/HotkeyBinding.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraTrovik/values/KeyCodeMap.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

#include <algorithm>

namespace velmora {

bool HotkeyBinding::allows(qint64 keyCode, quint64 modifiers)
{
    if (modifiers & KeyCodeMap::bindingModifierMask)
        return true;
    return std::find(functionKeyCodes.begin(), functionKeyCodes.end(), keyCode) != functionKeyCodes.end();
}

quint32 HotkeyBinding::carbonModifiers() const
{
    quint32 mask = 0;
    if (modifierRawValue & KeyCodeMap::commandFlag)
        mask |= 256;
    if (modifierRawValue & KeyCodeMap::shiftFlag)
        mask |= 512;
    if (modifierRawValue & KeyCodeMap::optionFlag)
        mask |= 2048;
    if (modifierRawValue & KeyCodeMap::controlFlag)
        mask |= 4096;
    return mask;
}

std::optional<HotkeyBinding> HotkeyBinding::fromChord(const RecordingShortcutChord& chord)
{
    const auto carbon = chord.carbonRepresentation();
    if (!carbon)
        return std::nullopt;
    quint64 flags = 0;
    if (carbon->modifiers & 256)
        flags |= KeyCodeMap::commandFlag;
    if (carbon->modifiers & 512)
        flags |= KeyCodeMap::shiftFlag;
    if (carbon->modifiers & 2048)
        flags |= KeyCodeMap::optionFlag;
    if (carbon->modifiers & 4096)
        flags |= KeyCodeMap::controlFlag;
    return HotkeyBinding{qint64(carbon->keyCode), flags};
}

std::optional<HotkeyBinding> HotkeyBinding::decode(const std::optional<QByteArray>& data)
{
    if (!data || data->isEmpty())
        return std::nullopt;
    const auto document = JsonReader::parse(*data);
    if (!document)
        return std::nullopt;
    const auto keyCode = document->required<qint64>(u"keyCode");
    const auto modifiers = document->required<qint64>(u"modifierRawValue");
    if (!keyCode || !modifiers || *modifiers < 0)
        return std::nullopt;
    return HotkeyBinding{*keyCode, quint64(*modifiers)};
}

QByteArray HotkeyBinding::encode() const
{
    const JsonValue document = JsonObject{{"keyCode", keyCode}, {"modifierRawValue", qint64(modifierRawValue)}};
    return JsonWriter::write(document, {}).value_or(QByteArray());
}

QStringList HotkeyBinding::displayKeys() const
{
    QStringList keys;
    for (const QChar symbol : KeyCodeMap::modifierSymbols(modifierRawValue))
        keys.append(QString(symbol));
    keys.append(KeyCodeMap::name(keyCode));
    return keys;
}

QString HotkeyBinding::displayText() const
{
    return KeyCodeMap::modifierSymbols(modifierRawValue) + KeyCodeMap::name(keyCode);
}

} // namespace velmora
