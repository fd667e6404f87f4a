#include "VelmoraTrovik/values/KeyCodeMap.h"

namespace velmora {

namespace {

struct KeyName {
    qint64 keyCode;
    const char* name;
};

const KeyName kKeyNames[] = {
    {0, "A"},   {1, "S"},   {2, "D"},   {3, "F"},   {4, "H"},   {5, "G"},   {6, "Z"},   {7, "X"},
    {8, "C"},   {9, "V"},   {11, "B"},  {12, "Q"},  {13, "W"},  {14, "E"},  {15, "R"},  {16, "Y"},
    {17, "T"},  {31, "O"},  {32, "U"},  {34, "I"},  {35, "P"},  {37, "L"},  {38, "J"},  {40, "K"},
    {45, "N"},  {46, "M"},  {18, "1"},  {19, "2"},  {20, "3"},  {21, "4"},  {22, "6"},  {23, "5"},
    {25, "9"},  {26, "7"},  {28, "8"},  {29, "0"},  {24, "="},  {27, "-"},  {30, "]"},  {33, "["},
    {39, "'"},  {41, ";"},  {42, "\\"}, {43, ","},  {44, "/"},  {47, "."},  {50, "`"},  {36, "Return"},
    {76, "Return"}, {48, "Tab"}, {49, "Space"}, {51, "Delete"}, {117, "Delete"}, {53, "Escape"},
    {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
    {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"},
    {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"},
    {107, "F14"}, {113, "F15"}, {106, "F16"}, {64, "F17"}, {79, "F18"}, {80, "F19"},
};

} // namespace

QString KeyCodeMap::name(qint64 keyCode)
{
    for (const KeyName& entry : kKeyNames) {
        if (entry.keyCode == keyCode)
            return QString::fromUtf8(entry.name);
    }
    return QStringLiteral("Key%1").arg(keyCode);
}

QString KeyCodeMap::modifierSymbols(quint64 flags)
{
    QString symbols;
    if (flags & controlFlag)
        symbols += QStringLiteral("⌃");
    if (flags & optionFlag)
        symbols += QStringLiteral("⌥");
    if (flags & shiftFlag)
        symbols += QStringLiteral("⇧");
    if (flags & commandFlag)
        symbols += QStringLiteral("⌘");
    return symbols;
}

QString KeyCodeMap::linuxKeyName(const QString& displayKey)
{
    if (displayKey == u"⌘")
        return QStringLiteral("Super");
    if (displayKey == u"⌥")
        return QStringLiteral("Alt");
    if (displayKey == u"⌃")
        return QStringLiteral("Ctrl");
    if (displayKey == u"⇧")
        return QStringLiteral("Shift");
    return displayKey;
}

QString KeyCodeMap::linuxChordText(const QStringList& displayKeys)
{
    QStringList names;
    names.reserve(displayKeys.size());
    for (const QString& key : displayKeys)
        names.append(linuxKeyName(key));
    return names.join(u'+');
}

} // namespace velmora
