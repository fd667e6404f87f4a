#pragma once

#include <QString>

namespace velmora {

// The whisper.cpp language code for a speech locale ("zh-Hans-CN" -> "zh",
// "de_DE" -> "de"); "zh" when the identifier names no language.
QString whisperLanguageCode(const QString& speechLocaleIdentifier);

// The code of a language whisper.cpp names in full ("english" -> "en",
// "haitian creole" -> "ht"), as whisper-server does in its verbose JSON;
// anything else, a code included, comes back as given.
QString whisperLanguageCodeOfName(const QString& language);

} // namespace velmora
