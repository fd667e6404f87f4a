#pragma once

#include <QStringView>

// What a recogniser's runaway output looks like in its text, for the Qwen
// live client and the long-session speech gate alike. Pure; safe from any
// thread.
namespace velmora::DecoderLoopText {

// Punctuation (the Unicode P categories), white space and line breaks, "~"
// and "～": the scalars the loop checks leave out.
bool isPunctuationOrWhitespace(char32_t c);

// At least `minCoreCount` scalars outside punctuation and white space, one
// of which makes up at least `dominantRatio` of them.
bool isSingleCharacterDecoderLoop(QStringView text, int minCoreCount, double dominantRatio);

} // namespace velmora::DecoderLoopText
