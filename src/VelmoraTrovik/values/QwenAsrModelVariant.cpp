/*
 * Maps each Qwen speech model build to its stored name, settings label, folder, hub repository and
 * download size, and turns text back into a build. There are two readers: an exact one that gives
 * nothing for unknown text, and a lenient one that falls back to the full build. The mappings are
 * separate switches, so a new build needs a case in each.
 */
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"

#include "VelmoraTrovik/values/ValueTexts.h"
#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

QString toString(QwenAsrModelVariant variant)
{
    switch (variant) {
    case QwenAsrModelVariant::full:
        return QStringLiteral("full");
    case QwenAsrModelVariant::q4:
        return QStringLiteral("q4");
    case QwenAsrModelVariant::b06q4:
        return QStringLiteral("b06q4");
    }
    // Reached only when the value lies outside the enum, for instance after a cast from a bad
    // integer; the full build then stands in.
    return QStringLiteral("full");
}

// Compares against toString(), so each name is spelled once and a build is found as soon as it is
// in kAllQwenAsrModelVariants.
std::optional<QwenAsrModelVariant> qwenAsrModelVariantFromString(const QString& raw)
{
    for (QwenAsrModelVariant variant : kAllQwenAsrModelVariants) {
        if (toString(variant) == raw)
            return variant;
    }
    return std::nullopt;
}

QwenAsrModelVariant parseQwenAsrModelVariant(const std::optional<QString>& text)
{
    if (!text)
        return QwenAsrModelVariant::full;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*text);
    if (trimmed.isEmpty())
        return QwenAsrModelVariant::full;
    // Lower-casing lets "1.7B" meet the alias "1.7b" and "MLX-4bit" meet "mlx-4bit".
    const QString lower = trimmed.toLower();
    for (const char* alias : { "full", "bf16", "1.7b", "f16" }) {
        if (lower == QLatin1String(alias))
            return QwenAsrModelVariant::full;
    }
    for (const char* alias : { "q4", "4bit", "int4", "mlx-4bit" }) {
        if (lower == QLatin1String(alias))
            return QwenAsrModelVariant::q4;
    }
    for (const char* alias : { "b06q4", "0.6b-4bit", "06q4", "small-4bit" }) {
        if (lower == QLatin1String(alias))
            return QwenAsrModelVariant::b06q4;
    }
    // Uses the trimmed text with its case intact, because the exact reader is case-sensitive.
    // Whatever it does not know becomes the full build.
    return qwenAsrModelVariantFromString(trimmed).value_or(QwenAsrModelVariant::full);
}

QString displayName(QwenAsrModelVariant variant, AppLanguage language)
{
    switch (variant) {
    case QwenAsrModelVariant::full:
        return ValueTexts::qwenFull(language);
    case QwenAsrModelVariant::q4:
        return ValueTexts::qwenQ4(language);
    case QwenAsrModelVariant::b06q4:
        return ValueTexts::qwenB06Q4(language);
    }
    return {};
}

QString directoryName(QwenAsrModelVariant variant)
{
    switch (variant) {
    case QwenAsrModelVariant::full:
        return QStringLiteral("Qwen3-ASR-1.7B");
    case QwenAsrModelVariant::q4:
        return QStringLiteral("Qwen3-ASR-1.7B-MLX-4bit");
    case QwenAsrModelVariant::b06q4:
        return QStringLiteral("Qwen3-ASR-0.6B-MLX-4bit");
    }
    return QStringLiteral("Qwen3-ASR-1.7B");
}

QString downloadSizeText(QwenAsrModelVariant variant)
{
    switch (variant) {
    case QwenAsrModelVariant::full:
        return QStringLiteral("~3.8 GB");
    case QwenAsrModelVariant::q4:
        return QStringLiteral("~1.5 GB");
    case QwenAsrModelVariant::b06q4:
        return QStringLiteral("~713 MB");
    }
    return QStringLiteral("~3.8 GB");
}

QString repositoryID(QwenAsrModelVariant variant)
{
    switch (variant) {
    case QwenAsrModelVariant::full:
        return QStringLiteral("mlx-community/Qwen3-ASR-1.7B-bf16");
    case QwenAsrModelVariant::q4:
        return QStringLiteral("mlx-community/Qwen3-ASR-1.7B-4bit");
    case QwenAsrModelVariant::b06q4:
        return QStringLiteral("mlx-community/Qwen3-ASR-0.6B-4bit");
    }
    return QStringLiteral("mlx-community/Qwen3-ASR-1.7B-bf16");
}

// Keep these in step with downloadSizeText(): 713'000'000 here is "~713 MB" there. The type must
// be 64-bit, since 3'800'000'000 exceeds the signed 32-bit limit of 2'147'483'647.
qint64 expectedDownloadBytes(QwenAsrModelVariant variant)
{
    switch (variant) {
    case QwenAsrModelVariant::full:
        return 3'800'000'000;
    case QwenAsrModelVariant::q4:
        return 1'500'000'000;
    case QwenAsrModelVariant::b06q4:
        return 713'000'000;
    }
    return 3'800'000'000;
}

} // namespace velmora
