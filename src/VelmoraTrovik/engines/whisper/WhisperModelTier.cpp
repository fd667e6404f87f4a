#include "VelmoraTrovik/engines/whisper/WhisperModelTier.h"

#include "VelmoraBase/core/LocalizedText.h"

namespace velmora {

QString toString(WhisperModelTier tier)
{
    switch (tier) {
    case WhisperModelTier::small:
        return QStringLiteral("small");
    case WhisperModelTier::medium:
        return QStringLiteral("medium");
    case WhisperModelTier::largeV3Turbo:
        return QStringLiteral("largeV3Turbo");
    case WhisperModelTier::largeV3:
        return QStringLiteral("largeV3");
    }
    return QStringLiteral("small");
}

std::optional<WhisperModelTier> whisperModelTierFromString(const QString& raw)
{
    for (WhisperModelTier tier : kAllWhisperModelTiers) {
        if (toString(tier) == raw)
            return tier;
    }
    return std::nullopt;
}

} // namespace velmora

namespace velmora {

namespace {
// Every tier comes from this one revision, so both hosts serve the same bytes.
constexpr auto kModelRevision = "5359861c739e955e79d9a303bcbc70fb988958b1";
constexpr auto kPrimaryHost = "https://huggingface.co";
constexpr auto kMirrorHost = "https://hf-mirror.com";
constexpr auto kRepositoryPath = "/ggerganov/whisper.cpp/resolve/";

QUrl modelUrl(const char* host, WhisperModelTier tier)
{
    return QUrl(QString::fromLatin1(host) + QString::fromLatin1(kRepositoryPath)
                + QString::fromLatin1(kModelRevision) + QLatin1Char('/') + fileName(tier));
}
} // namespace

QString displayName(WhisperModelTier tier, AppLanguage language)
{
    LocalizedText label;
    switch (tier) {
    case WhisperModelTier::small:
        label = {QStringLiteral("small · 入门"), QStringLiteral("small · 入門"),
                 QStringLiteral("small · starter")};
        break;
    case WhisperModelTier::medium:
        label = {QStringLiteral("medium · 质量"), QStringLiteral("medium · 質量"),
                 QStringLiteral("medium · quality")};
        break;
    case WhisperModelTier::largeV3Turbo:
        label = {QStringLiteral("large-v3-turbo · 推荐"), QStringLiteral("large-v3-turbo · 推薦"),
                 QStringLiteral("large-v3-turbo · recommended")};
        break;
    case WhisperModelTier::largeV3:
        label = {QStringLiteral("large-v3 · 最高质量"), QStringLiteral("large-v3 · 最高質量"),
                 QStringLiteral("large-v3 · best quality")};
        break;
    }
    return label.text(language);
}

QString fileName(WhisperModelTier tier)
{
    switch (tier) {
    case WhisperModelTier::small:
        return QStringLiteral("ggml-small.bin");
    case WhisperModelTier::medium:
        return QStringLiteral("ggml-medium.bin");
    case WhisperModelTier::largeV3Turbo:
        return QStringLiteral("ggml-large-v3-turbo.bin");
    case WhisperModelTier::largeV3:
        return QStringLiteral("ggml-large-v3.bin");
    }
    return QStringLiteral("ggml-small.bin");
}

QUrl huggingFaceUrl(WhisperModelTier tier)
{
    return modelUrl(kPrimaryHost, tier);
}

QUrl mirrorUrl(WhisperModelTier tier)
{
    return modelUrl(kMirrorHost, tier);
}

} // namespace velmora
