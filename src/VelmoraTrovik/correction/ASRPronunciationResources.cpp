/*
 * Loads a pronunciation lexicon from a file or embedded resource after comparing the SHA-256 of
 * its bytes with an expected value. The shared lexicon is built from the compiled resource on
 * first use, and prepare() triggers that same load on a worker. Failures along the way come back
 * as the unavailable lexicon, so callers check isValid() instead of handling errors.
 */
#include "VelmoraTrovik/correction/ASRPronunciationResources.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraTrovik/correction/CMUPronunciationsDigest.h"

#include <QFile>
#include <QResource>
#include <QStringDecoder>

namespace velmora {

QString ASRPronunciationResources::expectedSha256()
{
    return QStringLiteral(VELMORA_CMU_LEXICON_SHA256);
}

const QString& ASRPronunciationResources::resourcePath()
{
    static const QString path = QStringLiteral(":/CMUPronunciations.lexicon");
    return path;
}

ASRPronunciationLexicon ASRPronunciationResources::loadLexicon(
    const std::optional<QString>& dictionaryPath, const QString& expectedSha256)
{
    // An empty expected hash means there is nothing to compare with, so the load is refused before
    // the file is opened.
    if (!dictionaryPath || expectedSha256.isEmpty())
        return ASRPronunciationLexicon::unavailable();
    QFile file(*dictionaryPath);
    if (!file.open(QIODevice::ReadOnly))
        return ASRPronunciationLexicon::unavailable();
    // Resources and regular files alike map without a copy where they can.
    const uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    // The mapped bytes are borrowed and last no longer than the file object. That is enough here,
    // because the decoded text and the lexicon built from it hold their own data.
    const QByteArray bytes = mapped
        ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size())
        : file.readAll();
    if (file.error() != QFileDevice::NoError)
        return ASRPronunciationLexicon::unavailable();
    if (Sha256::hexDigest(bytes) != expectedSha256)
        return ASRPronunciationLexicon::unavailable();
    // Stateless makes a sequence cut off at the end of the input an error instead of holding it
    // back for a next call. The conversion runs when the result is assigned to the QString, so
    // hasError must be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return ASRPronunciationLexicon::unavailable();
    return ASRPronunciationLexicon(text);
}

ASRPronunciationLexicon ASRPronunciationResources::loadCompiledLexicon(
    const std::optional<QString>& compiledPath, const QString& expectedSha256)
{
    if (!compiledPath || expectedSha256.isEmpty())
        return ASRPronunciationLexicon::unavailable();
    // The lexicon keeps the bytes it indexes. An uncompressed compiled-in
    // resource stays mapped for the whole process, so it is used in place;
    // anything else is read into memory of its own.
    QByteArray bytes;
    const QResource resource(*compiledPath);
    // The colon limits this branch to resource paths. A compressed resource takes the other
    // branch, since its raw data is not the dictionary itself.
    if (compiledPath->startsWith(u':') && resource.isValid() && resource.data()
        && resource.compressionAlgorithm() == QResource::NoCompression) {
        bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
    } else {
        QFile file(*compiledPath);
        if (!file.open(QIODevice::ReadOnly))
            return ASRPronunciationLexicon::unavailable();
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return ASRPronunciationLexicon::unavailable();
    }
    // The hash covers the compiled bytes, not the dictionary text, so the value expected by
    // loadLexicon does not work here.
    if (Sha256::hexDigest(bytes) != expectedSha256)
        return ASRPronunciationLexicon::unavailable();
    return ASRPronunciationLexicon::fromCompiled(bytes);
}

const ASRPronunciationLexicon& ASRPronunciationResources::lexicon()
{
    // The function-local static gives one initialization even when threads race, and it keeps an
    // unavailable result as well.
    static const ASRPronunciationLexicon shared = [] {
        const std::optional<QString> path
            = QFile::exists(resourcePath()) ? std::optional<QString>(resourcePath()) : std::nullopt;
        return loadCompiledLexicon(path, expectedSha256());
    }();
    return shared;
}

QCoro::Task<> ASRPronunciationResources::prepare()
{
    // The reference is discarded; the call matters for filling the static, so later callers of
    // lexicon() find it ready.
    auto load = [] { (void)lexicon(); };
    co_await runBlocking(std::move(load));
}

} // namespace velmora
