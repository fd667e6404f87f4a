// The clean-up output sanitizer over model output, under each kind of
// language hint: it only takes fillers out, so it never returns more text
// than it was given, and a removal it reports changed the text.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

using velmora::StructureOutputSanitizer;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(cleanup_sanitizer)
{
    QString text;
    if (!velmora::fuzz::decodeUtf8(input, text))
        return;
    const auto recognizer
        = [](const QString& sample) -> std::optional<StructureOutputSanitizer::DominantLanguage> {
        qsizetype han = 0;
        for (const QChar c : sample)
            han += c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
        return han * 2 > sample.size() ? StructureOutputSanitizer::DominantLanguage::chinese
                                       : StructureOutputSanitizer::DominantLanguage::english;
    };
    // One pass per answer, as the clean-up step makes it, under the hint the
    // input's length picks.
    const std::optional<QString> hints[]
        = { std::nullopt, QStringLiteral("zh-Hans"), QStringLiteral("en_US"), QStringLiteral("auto") };
    const StructureOutputSanitizer::Result result = StructureOutputSanitizer::sanitizeWithReport(
        text, StructureOutputSanitizer::Policy::shortDictation, hints[input.size() % 4], recognizer);
    require(result.text.size() <= text.size(), "the sanitizer never adds text");
    require(result.removedTokens.isEmpty() || result.text != text, "a reported removal changed the text");
}
