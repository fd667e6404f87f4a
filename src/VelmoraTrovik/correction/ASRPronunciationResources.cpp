#include "VelmoraTrovik/correction/ASRPronunciationResources.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraTrovik/correction/CMUPronunciationsDigest.h"

#include <QFile>
#include <QStringDecoder>

namespace velmora {

QString ASRPronunciationResources::expectedSha256() { return QStringLiteral(VELMORA_CMU_DICTIONARY_SHA256); }

const QString& ASRPronunciationResources::resourcePath()
{
    static const QString path = QStringLiteral(":/CMUPronunciations.dict");
    return path;
}

ASRPronunciationLexicon ASRPronunciationResources::loadLexicon(
    const std::optional<QString>& dictionaryPath, const QString& expectedSha256)
{
    if (!dictionaryPath || expectedSha256.isEmpty())
        return ASRPronunciationLexicon::unavailable();
    QFile file(*dictionaryPath);
    if (!file.open(QIODevice::ReadOnly))
        return ASRPronunciationLexicon::unavailable();
    // Resources and regular files alike map without a copy where they can.
    const uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    const QByteArray bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size())
                                    : file.readAll();
    if (file.error() != QFileDevice::NoError)
        return ASRPronunciationLexicon::unavailable();
    if (Sha256::hexDigest(bytes) != expectedSha256)
        return ASRPronunciationLexicon::unavailable();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return ASRPronunciationLexicon::unavailable();
    return ASRPronunciationLexicon(text);
}

const ASRPronunciationLexicon& ASRPronunciationResources::lexicon()
{
    static const ASRPronunciationLexicon shared = [] {
        const std::optional<QString> path
            = QFile::exists(resourcePath()) ? std::optional<QString>(resourcePath()) : std::nullopt;
        return loadLexicon(path, expectedSha256());
    }();
    return shared;
}

QCoro::Task<> ASRPronunciationResources::prepare()
{
    auto load = [] { (void)lexicon(); };
    co_await runBlocking(std::move(load));
}

} // namespace velmora
