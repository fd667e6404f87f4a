// Compiles the word-class lexicon of the lexical tagger from the jieba
// dictionary (Chinese words with their part-of-speech tags) and the WordNet
// 3.0 database (English lemmas, exception lists), with the English and
// Chinese function words listed beside this file, and writes a header with
// the compiled form's SHA-256 for the loader to check.
//
// Usage: velmora_word_class_compiler <jieba dict.txt> <wordnet dict dir> <function words>
//                                    <Chinese function words> <output.lexicon> <output-digest.h>
//
// Every Chinese word keeps its dictionary frequency, so the tagger can cut
// a run of Han characters along its most probable words; tags n…, vn and an
// are nouns, the other v… verbs, a and ad adjectives, other tags no class.
// English words keep the synset count of each class, so the tagger can take
// the commonest; adverbs are marked, so that one with no other class is not
// taken for an unknown word.

#include <QCryptographicHash>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <array>
#include <cstdio>
#include <map>
#include <string>

namespace {

struct Entry {
    bool functionWord = false;
    bool adverb = false;
    std::array<unsigned, 3> counts {};
    quint32 frequency = 0;
};

using Lexicon = std::map<std::string, Entry>;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Unchanged outputs keep their time stamps, so nothing downstream rebuilds.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool readLines(const QString& path, QList<QByteArray>& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    lines = file.readAll().split('\n');
    return true;
}

bool hasHan(const QByteArray& word)
{
    for (char32_t c : QString::fromUtf8(word).toUcs4()) {
        if (c >= 0x3400 && c <= 0x9FFF)
            return true;
    }
    return false;
}

int chineseClass(const QByteArray& tag)
{
    if (tag.startsWith('n') || tag == "vn" || tag == "an")
        return 0;
    if (tag.startsWith('v'))
        return 1;
    if (tag == "a" || tag == "ad")
        return 2;
    return -1;
}

void raise(Entry& entry, int wordClass, unsigned count)
{
    entry.counts[wordClass] = std::max(entry.counts[wordClass], std::min(count, 0xFFFFu));
}

void appendUint32(QByteArray& bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char(value >> shift & 0xFF));
}

// "VWCL2", the entry count, the sum of the frequencies, one offset per
// entry, then the entries sorted by their UTF-8 key bytes, each the key, a
// NUL, a flag byte (1 function word, 2 adverb), three little-endian 16-bit
// sense counts and a little-endian 32-bit frequency.
QByteArray compiled(const Lexicon& lexicon)
{
    QByteArray entries;
    QList<quint32> offsets;
    quint64 total = 0;
    const qsizetype tableEnd = 16 + 4 * qsizetype(lexicon.size());
    for (const auto& [key, entry] : lexicon) {
        offsets.append(quint32(tableEnd + entries.size()));
        entries.append(key.data(), qsizetype(key.size()));
        entries.append('\0');
        entries.append(char((entry.functionWord ? 1 : 0) | (entry.adverb ? 2 : 0)));
        for (unsigned count : entry.counts) {
            entries.append(char(count & 0xFF));
            entries.append(char(count >> 8 & 0xFF));
        }
        appendUint32(entries, entry.frequency);
        total += entry.frequency;
    }
    QByteArray bytes("VWCL2\0\0\0", 8);
    appendUint32(bytes, quint32(lexicon.size()));
    appendUint32(bytes, quint32(std::min<quint64>(total, 0xFFFFFFFFu)));
    for (quint32 offset : offsets)
        appendUint32(bytes, offset);
    return bytes + entries;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 7) {
        std::fprintf(stderr,
            "usage: velmora_word_class_compiler <dict.txt> <wordnet dir> <function words> "
            "<Chinese function words> <output.lexicon> <output-digest.h>\n");
        return 2;
    }
    Lexicon lexicon;
    QList<QByteArray> lines;

    if (!readLines(arguments[1], lines)) {
        std::fprintf(stderr, "velmora_word_class_compiler: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    for (const QByteArray& line : std::as_const(lines)) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 3 || !hasHan(fields[0]))
            continue;
        Entry& entry = lexicon[fields[0].toStdString()];
        entry.frequency = std::max(entry.frequency, fields[1].toUInt());
        const int wordClass = chineseClass(fields[2]);
        if (wordClass >= 0)
            raise(entry, wordClass, 1);
    }

    const std::array<const char*, 3> classNames { "noun", "verb", "adj" };
    for (int wordClass = 0; wordClass < 3; ++wordClass) {
        const QString index = arguments[2] + QStringLiteral("/index.") + QLatin1String(classNames[wordClass]);
        if (!readLines(index, lines)) {
            std::fprintf(stderr, "velmora_word_class_compiler: cannot read %s\n", qPrintable(index));
            return 1;
        }
        // "lemma pos synset_cnt …"; the licence lines start with blanks.
        for (const QByteArray& line : std::as_const(lines)) {
            if (line.isEmpty() || line.startsWith(' '))
                continue;
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 3 || fields[0].contains('_'))
                continue;
            raise(lexicon[fields[0].toStdString()], wordClass, fields[2].toUInt());
        }
    }
    // "inflected base …": the inflected form takes its commonest base's count.
    for (int wordClass = 0; wordClass < 3; ++wordClass) {
        const QString exceptions
            = arguments[2] + u'/' + QLatin1String(classNames[wordClass]) + QStringLiteral(".exc");
        if (!readLines(exceptions, lines)) {
            std::fprintf(stderr, "velmora_word_class_compiler: cannot read %s\n", qPrintable(exceptions));
            return 1;
        }
        for (const QByteArray& line : std::as_const(lines)) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() < 2 || fields[0].contains('_'))
                continue;
            unsigned count = 1;
            for (qsizetype i = 1; i < fields.size(); ++i) {
                const auto base = lexicon.find(fields[i].toStdString());
                if (base != lexicon.end())
                    count = std::max(count, base->second.counts[wordClass]);
            }
            raise(lexicon[fields[0].toStdString()], wordClass, count);
        }
    }

    // Adverbs and their inflected forms ("better well"): known words, so that
    // "again" or "quickly" is not taken for an unknown name-like noun.
    for (const char* name : { "index.adv", "adv.exc" }) {
        const QString path = arguments[2] + u'/' + QLatin1String(name);
        if (!readLines(path, lines)) {
            std::fprintf(stderr, "velmora_word_class_compiler: cannot read %s\n", qPrintable(path));
            return 1;
        }
        for (const QByteArray& line : std::as_const(lines)) {
            if (line.isEmpty() || line.startsWith(' '))
                continue;
            const QByteArray word = line.split(' ').front();
            if (!word.isEmpty() && !word.contains('_'))
                lexicon[word.toStdString()].adverb = true;
        }
    }

    // A Chinese function word keeps its frequency, so that the tagger still
    // cuts it whole.
    for (const QString& path : { arguments[3], arguments[4] }) {
        if (!readLines(path, lines)) {
            std::fprintf(stderr, "velmora_word_class_compiler: cannot read %s\n", qPrintable(path));
            return 1;
        }
        for (const QByteArray& line : std::as_const(lines)) {
            const QByteArray word = line.trimmed();
            if (!word.isEmpty() && !word.startsWith('#'))
                lexicon[word.toStdString()].functionWord = true;
        }
    }

    const QByteArray bytes = compiled(lexicon);
    const QByteArray header = "#pragma once\n\n// Written by velmora_word_class_compiler.\n#define "
                              "VELMORA_WORD_CLASS_LEXICON_SHA256 \""
        + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "\"\n";
    if (!writeFile(arguments[5], bytes) || !writeFile(arguments[6], header)) {
        std::fprintf(stderr, "velmora_word_class_compiler: cannot write the outputs\n");
        return 1;
    }
    std::printf("velmora_word_class_compiler: %lld words, %lld bytes\n",
        static_cast<long long>(lexicon.size()), static_cast<long long>(bytes.size()));
    return 0;
}
