// Compiles a CMU-format pronunciation dictionary into the form the application
// embeds, and writes a header with that form's SHA-256 for the loader to check.
//
// Usage: velmora_lexicon_compiler <dictionary.dict> <output.lexicon> <output-digest.h>
//
// A dictionary that is not UTF-8 compiles to the unavailable lexicon, exactly
// what loading the text at run time would give.

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cstdio>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Unchanged outputs keep their time stamps, so nothing downstream rebuilds.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(
            stderr, "usage: velmora_lexicon_compiler <dictionary.dict> <output.lexicon> <output-digest.h>\n");
        return 2;
    }
    QFile dictionary(arguments[1]);
    if (!dictionary.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "velmora_lexicon_compiler: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    const QByteArray bytes = dictionary.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    const velmora::ASRPronunciationLexicon lexicon = decoder.hasError()
        ? velmora::ASRPronunciationLexicon::unavailable()
        : velmora::ASRPronunciationLexicon(text);

    const QByteArray& compiled = lexicon.compiled();
    const QByteArray header
        = "#pragma once\n\n// Written by velmora_lexicon_compiler.\n#define VELMORA_CMU_LEXICON_SHA256 \""
        + velmora::Sha256::hexDigest(compiled).toLatin1() + "\"\n";
    if (!writeFile(arguments[2], compiled) || !writeFile(arguments[3], header)) {
        std::fprintf(stderr, "velmora_lexicon_compiler: cannot write the outputs\n");
        return 1;
    }
    std::printf("velmora_lexicon_compiler: %lld words, %lld lines rejected, %s, %lld bytes\n",
        static_cast<long long>(lexicon.entryCount()), static_cast<long long>(lexicon.rejectedLineCount()),
        lexicon.isValid() ? "valid" : "invalid", static_cast<long long>(compiled.size()));
    return 0;
}
