/*
 * Pins down the texts that stand for model tiers and delivery engines: the raw values they are
 * parsed from, the file names, the labels in three languages and the download addresses. Parsing
 * and address building both refuse what they do not accept by returning an empty optional, and the
 * tests check that no default takes its place. The address tests compare the two built-in hosts
 * with each other first, then try other hosts and owners.
 */
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The match is exact, including case: the hyphenated model name is refused just like a raw value
// with a different first letter.
TEST(WhisperModelTierTest, ParsesOnlyExactRawValues)
{
    EXPECT_EQ(whisperModelTierFromString(QStringLiteral("largeV3Turbo")), WhisperModelTier::largeV3Turbo);
    for (const char* raw : {"large-v3-turbo", "LargeV3Turbo", "", "Small"})
        EXPECT_FALSE(whisperModelTierFromString(QString::fromUtf8(raw)).has_value()) << raw;
    EXPECT_EQ(deliveryEngineFromString(QStringLiteral("whisper")), DeliveryEngine::whisper);
    for (const char* raw : {"Whisper", "qwen3asr", ""})
        EXPECT_FALSE(deliveryEngineFromString(QString::fromUtf8(raw)).has_value()) << raw;
}

TEST(WhisperModelTierTest, LabelsAndFileNamesUseHyphenatedModelNames)
{
    struct Case {
        WhisperModelTier tier;
        const char* file;
        const char* en;
        const char* zhCN;
        const char* zhTW;
    };
    const Case cases[] = {
        {WhisperModelTier::small, "ggml-small.bin", "small · starter", "small · 入门", "small · 入門"},
        {WhisperModelTier::medium, "ggml-medium.bin", "medium · quality", "medium · 质量", "medium · 質量"},
        {WhisperModelTier::largeV3Turbo, "ggml-large-v3-turbo.bin", "large-v3-turbo · recommended",
         "large-v3-turbo · 推荐", "large-v3-turbo · 推薦"},
        {WhisperModelTier::largeV3, "ggml-large-v3.bin", "large-v3 · best quality", "large-v3 · 最高质量",
         "large-v3 · 最高質量"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileName(c.tier), QString::fromUtf8(c.file));
        // The labels hold a middle dot and Chinese characters, so the expected text has to be
        // decoded as UTF-8; Latin-1 would garble it.
        EXPECT_EQ(displayName(c.tier, AppLanguage::en), QString::fromUtf8(c.en));
        EXPECT_EQ(displayName(c.tier, AppLanguage::zhCN), QString::fromUtf8(c.zhCN));
        EXPECT_EQ(displayName(c.tier, AppLanguage::zhTW), QString::fromUtf8(c.zhTW));
    }
    EXPECT_EQ(displayName(DeliveryEngine::qwen3Asr, AppLanguage::zhCN),
              QString::fromUtf8("本地 Qwen3-ASR（慢·实验）"));
    EXPECT_EQ(displayName(DeliveryEngine::qwen3Asr, AppLanguage::en),
              QStringLiteral("Local Qwen3-ASR (slow · experimental)"));
    EXPECT_EQ(displayName(DeliveryEngine::whisper, AppLanguage::zhTW), QString::fromUtf8("本機 Whisper"));
    // No Apple recogniser here: the label names the system's engine instead.
    EXPECT_EQ(displayName(DeliveryEngine::apple, AppLanguage::en), QStringLiteral("System engine"));
}

TEST(WhisperModelTierTest, DownloadAddressesPinOneRevisionAndDifferOnlyInHost)
{
    // The revision is part of the path, so equal paths mean that both hosts are asked for the same
    // file of the same revision.
    for (WhisperModelTier tier : kAllWhisperModelTiers) {
        const QUrl primary = huggingFaceUrl(tier);
        const QUrl mirror = mirrorUrl(tier);
        ASSERT_TRUE(primary.isValid());
        EXPECT_TRUE(primary.path().endsWith(
            QStringLiteral("/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/") + fileName(tier)));
        EXPECT_EQ(primary.path(), mirror.path());
        EXPECT_EQ(primary.scheme(), mirror.scheme());
        EXPECT_NE(primary.host(), mirror.host());
    }
}

TEST(WhisperModelTierTest, ConfiguredHostAndOwnerChangeOnlyTheirPartsOfTheAddress)
{
    // This part follows the owner in each expected address, so a row of the table gives only the
    // scheme, host, port and owner.
    const QString tail = QStringLiteral("/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/ggml-small.bin");
    EXPECT_EQ(huggingFaceUrl(WhisperModelTier::small).toString(),
              QStringLiteral("https://huggingface.co/ggerganov") + tail);
    EXPECT_EQ(mirrorUrl(WhisperModelTier::small).toString(), QStringLiteral("https://hf-mirror.com/ggerganov") + tail);
    struct Case {
        const char* host;
        const char* owner;
        const char* expected; // empty: no address
    };
    // Ports 1 and 8443 pass. Port 0, 65536 (one above the largest, 65535), a colon with no port
    // after it and a second port are refused. The owner has to be a single path segment, so a
    // slash in it or an empty owner gives no address.
    const Case cases[] = {
        {"models.example.org", "someone", "https://models.example.org/someone"},
        {"models.example.org:8443", "someone", "https://models.example.org:8443/someone"},
        {"127.0.0.1:1", "someone", "https://127.0.0.1:1/someone"},
        // A value that would move the request elsewhere, or names no host,
        // gives no address at all: it is refused, never replaced.
        {"evil.example/path", "someone", ""},
        {"user@evil.example", "someone", ""},
        {"", "someone", ""},
        {"models.example.org:", "someone", ""},
        {"models.example.org:0", "someone", ""},
        {"models.example.org:65536", "someone", ""},
        {"models.example.org:80:80", "someone", ""},
        {"models.example.org", "../other", ""},
        {"models.example.org", "a/b", ""},
        {"models.example.org", "", ""},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url
            = whisperModelUrl(WhisperModelTier::small, QString::fromUtf8(c.host), QString::fromUtf8(c.owner));
        // An empty expected text stands for a refusal, so that row is done here, before the
        // optional is dereferenced below.
        if (QByteArrayView(c.expected).isEmpty()) {
            EXPECT_EQ(url, std::nullopt) << c.host << " " << c.owner;
            continue;
        }
        // ASSERT rather than EXPECT, since the next line dereferences the optional.
        ASSERT_TRUE(url.has_value()) << c.host << " " << c.owner;
        EXPECT_EQ(url->toString(), QString::fromUtf8(c.expected) + tail) << c.host << " " << c.owner;
    }
}

} // namespace
} // namespace velmora
