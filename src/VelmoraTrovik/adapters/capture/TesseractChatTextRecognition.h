#pragma once

#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include <QString>

namespace velmora {

// The languages chat pages are read in, most likely first: Simplified
// Chinese, Traditional Chinese, English.
inline const QString kChatTextRecognitionLanguages = QStringLiteral("chi_sim+chi_tra+eng");

// The chat page parser's text recognition, bound to Tesseract in the chat
// languages. The operation and its copies share one recogniser, which loads
// an engine for each thread that calls it and keeps it until the last copy
// goes, which must be before the process's exit-time clean-up (never a
// static): the engines' shared language data is the library's own static.
// `dataPath` is the folder of the language files, empty for the installed
// ones.
WeChatPageParser::TextRecognition tesseractChatTextRecognition(const QString& dataPath = QString());

} // namespace velmora
