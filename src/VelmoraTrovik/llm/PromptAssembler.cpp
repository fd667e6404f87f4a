#include "VelmoraTrovik/llm/PromptAssembler.h"

#include "VelmoraBase/hash/Sha256.h"

namespace velmora {

namespace {

QString instruction(const StructureRequest& request)
{
    const bool english = request.language == AppLanguage::en;
    if (request.mode.id == QLatin1String("clean_transcript")) {
        return english ? QStringLiteral(
                   "Clean up the dictated text: fix punctuation and obvious recognition slips, keep every word "
                   "and its order. Return only the cleaned text.")
                       : QStringLiteral("整理下面的听写文本：补全标点、修正明显的识别错误，不增删内容、不改变语序。只返回整理后的文本。");
    }
    return english ? QStringLiteral("Rewrite the dictated text as concise written prose. Return only the result.")
                   : QStringLiteral("把下面的听写文本改写成简洁的书面语。只返回结果。");
}

} // namespace

PromptAssembler::Assembled PromptAssembler::assemble(const StructureRequest& request, StructureProviderKind provider)
{
    Assembled assembled;
    assembled.system = instruction(request);
    if (!request.glossary.isEmpty() || !request.hotwords.isEmpty()) {
        QStringList terms = request.glossary;
        for (const QString& word : request.hotwords)
            if (!terms.contains(word))
                terms.append(word);
        assembled.system += QStringLiteral("\n") + terms.join(QStringLiteral(", "));
    }
    assembled.user = request.transcript;
    assembled.provider = provider;
    assembled.requestFingerprint = Sha256::hexDigest(
        QString(toString(provider) + QLatin1Char('\n') + assembled.system + QLatin1Char('\n') + assembled.user));
    return assembled;
}

} // namespace velmora
