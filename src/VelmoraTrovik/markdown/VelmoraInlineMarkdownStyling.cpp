/*
 * Turns the kinds of inline Markdown pieces into character formats: fonts, text colours, a
 * background for code, and images for checkboxes and pictures. Most methods edit a format the
 * caller hands in, and some read what it already carries. emphasis() and heading() look for link,
 * strikethrough or inline code properties, so these must be on the format before the call. Colours
 * depend on the presentation, which is held by reference and must outlive the styling.
 */
#include "VelmoraTrovik/markdown/VelmoraInlineMarkdownStyling.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"
#include "VelmoraTrovik/markdown/VelmoraGuideArtwork.h"

#include <QFontDatabase>
#include <QTextFormat>

namespace velmora::VelmoraInlineMarkdownRuns {

namespace {

using VelmoraInlineMarkdown::inlineCodeKey;
using VelmoraInlineMarkdown::kBaseSize;
using VelmoraInlineMarkdown::linkURLKey;
using VelmoraInlineMarkdown::strikethroughKey;
using Slot = VelmoraRawDisplayTheme::Slot;

constexpr qreal kFenceSize = 14.72;

// Takes the size in pixels and converts it, because QFont is given its size in points here.
QFont monospaced(qreal size, VLFontWeight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(VLFont::pointSizeForPixels(size));
    font.setWeight(VLFont::nsWeight(weight));
    return font;
}

QColor controlBackground(VLAppearance appearance)
{
    QColor color = VLAppKitTheme::palette(appearance).color(QPalette::Base);
    // Lets 28% of whatever lies beneath show through the code background.
    color.setAlphaF(0.72f);
    return color;
}

// Works in two steps: the presentation's defaults decide the colour of the slot, then its
// appearance picks the shade to draw.
QColor theme(Slot slot, const VelmoraInlineMarkdown::Presentation& presentation)
{
    return VelmoraRawDisplayTheme::color(slot, presentation.defaults).resolve(presentation.appearance);
}

} // namespace

// Levels other than 1 to 3 share the last case, so level 5 gives size 16, semibold, with 6 before
// and 2 after.
HeadingStyle headingStyle(int level)
{
    switch (level) {
    case 1:
        return { 26, VLFontWeight::bold, 4, 4 };
    case 2:
        return { 20, VLFontWeight::bold, 6, 2 };
    case 3:
        return { 17.5, VLFontWeight::semibold, 6, 2 };
    default:
        return { 16, VLFontWeight::semibold, 6, 2 };
    }
}

QTextCharFormat PresentationStyling::base() const
{
    return VelmoraInlineMarkdown::baseAttributes(m_presentation);
}

void PresentationStyling::marker(QTextCharFormat& format, const QString& kind) const
{
    // A blockquote marker changes colour only and keeps the font it came with; any other kind also
    // gets the semibold marker font.
    if (kind == u"blockquote") {
        format.setForeground(VLColor::vlTextMuted().resolve(m_presentation.appearance));
    } else {
        format.setFont(VLFont::system(kBaseSize, VLFontWeight::semibold, m_presentation.language),
            QTextCharFormat::FontPropertiesAll);
        format.setForeground(theme(Slot::listMarker, m_presentation));
    }
}

void PresentationStyling::code(QTextCharFormat& format) const
{
    // FontPropertiesAll writes unset font properties too, with their defaults, so no weight, slant
    // or underline of the earlier font remains.
    format.setFont(monospaced(kBaseSize, VLFontWeight::regular), QTextCharFormat::FontPropertiesAll);
    format.setForeground(theme(Slot::inlineCode, m_presentation));
    format.setBackground(controlBackground(m_presentation.appearance));
}

void PresentationStyling::link(QTextCharFormat& format) const
{
    format.setForeground(theme(Slot::link, m_presentation));
    // The underline counts as a font property: a later setFont() with FontPropertiesAll and a font
    // without underline clears it.
    format.setFontUnderline(true);
}

void PresentationStyling::fence(QTextCharFormat& format) const
{
    format.setFont(monospaced(kFenceSize, VLFontWeight::regular), QTextCharFormat::FontPropertiesAll);
    format.setForeground(theme(Slot::inlineCode, m_presentation));
    format.setBackground(controlBackground(m_presentation.appearance));
}

void PresentationStyling::strikethrough(QTextCharFormat& format) const
{
    format.setForeground(VLColor::vlTextSecondary().resolve(m_presentation.appearance));
    format.setFontStrikeOut(true);
}

void PresentationStyling::emphasis(QTextCharFormat& format, QFont own, bool bold, bool italic) const
{
    // Starting from the piece's own font keeps its family and size, while the weight is always set
    // anew.
    QFont font = own;
    font.setWeight(VLFont::nsWeight(bold ? VLFontWeight::semibold : VLFontWeight::regular));
    if (bold)
        font.setBold(true);
    if (italic)
        font = VelmoraInlineMarkdown::applyingItalicSlant(font);
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    // Links and struck text take the new font but keep the colour already on the format.
    if (format.hasProperty(linkURLKey) || format.hasProperty(strikethroughKey))
        return;
    // Bold decides the colour of bold italic text; with neither trait the colour stays as it was.
    if (bold)
        format.setForeground(theme(Slot::bold, m_presentation));
    else if (italic)
        format.setForeground(theme(Slot::italic, m_presentation));
}

void PresentationStyling::heading(QTextCharFormat& format, int level, bool bold, bool italic) const
{
    const HeadingStyle style = headingStyle(level);
    QFont font = VLFont::system(style.size, style.weight, m_presentation.language);
    if (bold)
        font.setBold(true);
    if (italic)
        font = VelmoraInlineMarkdown::applyingItalicSlant(font);
    // Code in a heading drops the font built above, slant included, but keeps the heading's size.
    // A background set earlier stays, since only font and foreground are written.
    if (format.hasProperty(inlineCodeKey))
        font = monospaced(style.size, bold ? VLFontWeight::semibold : VLFontWeight::regular);
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(theme(Slot::heading, m_presentation));
}

std::pair<QTextCharFormat, QImage> PresentationStyling::checkbox(
    bool checked, const QTextCharFormat& base) const
{
    // Format and image are made from the same state and base, so they belong together.
    return { VelmoraInlineMarkdown::checkboxFormat(checked, base),
        VelmoraInlineMarkdown::checkboxImage(checked, base, m_presentation.appearance) };
}

QImage PresentationStyling::picture(const QString& source, QTextCharFormat& format) const
{
    QImage picture = *VelmoraGuideArtwork::image(source, m_presentation.language, m_presentation.appearance);
    QTextImageFormat imageFormat;
    // Merging first carries over the piece's character properties; name and size are set
    // afterwards so that they win.
    imageFormat.merge(format);
    imageFormat.setName(source);
    // Uses logical size: an image 800 pixels wide with a device pixel ratio of 2 is laid out 400
    // wide.
    imageFormat.setWidth(picture.deviceIndependentSize().width());
    imageFormat.setHeight(picture.deviceIndependentSize().height());
    // The image properties survive this assignment to the plain character format, because
    // QTextFormat keeps them in its property map.
    format = imageFormat;
    return picture;
}

} // namespace velmora::VelmoraInlineMarkdownRuns
