#pragma once

#include <QString>

namespace velmora {

// The whisper.cpp language code for a speech locale ("zh-Hans-CN" -> "zh",
// "de_DE" -> "de"); "zh" when the identifier names no language.
QString whisperLanguageCode(const QString& speechLocaleIdentifier);

} // namespace velmora
