#pragma once

#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownRuns.h"

namespace velmora::VelmoraInlineMarkdownRuns {

// How a heading of a level is set: its font, and the space around its line.
struct HeadingStyle {
    qreal size;
    VLFontWeight weight;
    qreal before;
    qreal after;
};
HeadingStyle headingStyle(int level);

// The parser's pieces drawn as the editor shows them: reading and heading
// fonts, theme colours, checkbox and guide pictures of a presentation.
class PresentationStyling final : public Styling {
public:
    explicit PresentationStyling(const VelmoraInlineMarkdown::Presentation& presentation)
        : m_presentation(presentation)
    {
    }
    explicit PresentationStyling(const VelmoraInlineMarkdown::Presentation&& presentation) = delete;

    QTextCharFormat base() const override;
    void marker(QTextCharFormat& format, const QString& kind) const override;
    void code(QTextCharFormat& format) const override;
    void link(QTextCharFormat& format) const override;
    void fence(QTextCharFormat& format) const override;
    void strikethrough(QTextCharFormat& format) const override;
    void emphasis(QTextCharFormat& format, QFont own, bool bold, bool italic) const override;
    void heading(QTextCharFormat& format, int level, bool bold, bool italic) const override;
    std::pair<QTextCharFormat, QImage> checkbox(bool checked, const QTextCharFormat& base) const override;
    QImage picture(const QString& source, QTextCharFormat& format) const override;

private:
    const VelmoraInlineMarkdown::Presentation& m_presentation;
};

} // namespace velmora::VelmoraInlineMarkdownRuns
