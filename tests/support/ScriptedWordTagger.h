#pragma once

#include "VelmoraBase/text/WordTagger.h"

#include <QChar>
#include <QList>
#include <QMap>

#include <utility>

namespace velmora {

// A tagger that knows only the words it is given, with their classes. The
// longest known word at a position wins; elsewhere a run of ASCII letters
// and digits, or a single other letter, is an untagged word. Sentences end
// after "。", "！", "？", ".", "!", "?" and line feeds.
class ScriptedWordTagger final : public WordTagger {
public:
    using Entry = std::pair<QString, std::optional<WordClass>>;
    explicit ScriptedWordTagger(QList<Entry> entries) : m_entries(std::move(entries)) { }

    QList<TextRange> sentences(QStringView text) override
    {
        QList<TextRange> result;
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'。' || c == u'！' || c == u'？' || c == u'.' || c == u'!' || c == u'?' || c == u'\n') {
                result.append(TextRange::fromBounds(start, i + 1));
                start = i + 1;
            }
        }
        if (start < text.size())
            result.append(TextRange::fromBounds(start, text.size()));
        return result;
    }

    QList<TaggedWord> words(QStringView text, std::optional<TaggingLanguage> language) override
    {
        languages.append(language);
        QList<TaggedWord> result;
        qsizetype i = 0;
        while (i < text.size()) {
            const Entry* best = nullptr;
            for (const Entry& entry : m_entries) {
                if (text.mid(i).startsWith(entry.first) && (!best || entry.first.size() > best->first.size()))
                    best = &entry;
            }
            if (best) {
                result.append({ best->first, { i, best->first.size() }, best->second });
                i += best->first.size();
                continue;
            }
            const QChar c = text[i];
            if (c.unicode() < 0x80 && c.isLetterOrNumber()) {
                qsizetype end = i;
                while (end < text.size() && text[end].unicode() < 0x80 && text[end].isLetterOrNumber())
                    ++end;
                result.append({ text.mid(i, end - i).toString(), { i, end - i }, std::nullopt });
                i = end;
                continue;
            }
            if (c.isLetter())
                result.append({ QString(c), { i, 1 }, std::nullopt });
            ++i;
        }
        return result;
    }

    // The language asked for at each call of `words`.
    QList<std::optional<TaggingLanguage>> languages;

private:
    QList<Entry> m_entries;
};

} // namespace velmora
