#pragma once

#include <QStringList>
#include <QStringView>

namespace velmora {

// Emoji properties of code points and of whole emoji sequences. Safe from
// any thread.
class Emoji {
public:
    // Emoji: can be shown as an emoji (digits and "#" included, so this alone
    // does not make text an emoji).
    static bool isEmoji(char32_t c);
    // Emoji_Presentation: shown as an emoji by default, without U+FE0F.
    static bool isEmojiPresentation(char32_t c);
    static bool isExtendedPictographic(char32_t c);
    static bool isEmojiModifier(char32_t c); // skin tones
    static bool isEmojiModifierBase(char32_t c);
    static bool isEmojiComponent(char32_t c);
    static bool isRegionalIndicator(char32_t c);

    // Whether the whole text is one recommended-for-general-interchange emoji:
    // a single emoji, a keycap, flag, modifier, tag or ZWJ sequence.
    static bool isRgiEmoji(QStringView text);

    // Every emoji of that recommended set (single code points and
    // sequences), in code point order; built once. Its contents follow the
    // Unicode version of the linked ICU.
    static const QStringList& rgiEmojiSequences();
};

} // namespace velmora
