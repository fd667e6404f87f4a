#pragma once

#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace velmora::test {

namespace Markdown = VelmoraInlineMarkdown;

// What a formatted document shows: its text with "\n" for every block
// separator, and the character format of every position.
struct Shown {
    QString text;
    QList<QTextCharFormat> formats;

    // The format of the first character of the first occurrence of `sample`.
    QTextCharFormat at(const QString& sample) const
    {
        const qsizetype index = text.indexOf(sample);
        EXPECT_GE(index, 0) << qPrintable(sample) << " not in " << qPrintable(text);
        return index < 0 ? QTextCharFormat() : formats[index];
    }
    bool has(const QString& sample, int key) const { return at(sample).hasProperty(key); }
};

inline Shown shown(const QTextDocument& document)
{
    Shown result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            result.text += fragment.text();
            for (qsizetype i = 0; i < fragment.text().size(); ++i)
                result.formats.append(fragment.charFormat());
        }
        if (block.next().isValid()) {
            result.text += u'\n';
            result.formats.append(block.next().charFormat());
        }
    }
    return result;
}

// Defaults of their own and a presentation over them.
class MarkdownTest : public ::testing::Test {
protected:
    MarkdownTest() : defaults(dir.filePath(QStringLiteral("defaults.json")), Clock::system()) { }

    Markdown::Presentation presentation(VLAppearance appearance = VLAppearance::light) const
    {
        return Markdown::Presentation { defaults, appearance, AppLanguage::en };
    }
    std::unique_ptr<QTextDocument> parse(const QString& markdown) const
    {
        return Markdown::parse(markdown, presentation());
    }
    Shown show(const QString& markdown) const { return shown(*parse(markdown)); }
    QString roundTrip(const QString& markdown) const { return Markdown::serialize(*parse(markdown)); }

    QTemporaryDir dir;
    UserDefaults defaults;
};

} // namespace velmora::test
