/*
 * Builds the row of one chain material: the constructor nests a meta line, the text and an
 * optional quote bar inside a plain button, and a click passes the row's own copy of the material
 * to the owner's callback.
 */
#include "VelmoraTrovik/museum/reading/MuseumChainMaterialRow.h"

#include <QBoxLayout>

namespace velmora {

MuseumChainMaterialRow::MuseumChainMaterialRow(const MuseumChainMaterial& material, bool showsQuote,
    std::optional<int> lineLimit, OnSelect onSelect, const MuseumViewContext& context, QWidget* parent)
    : QWidget(parent), m_material(material), m_button(new MuseumPlainButton(this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_button);
    m_button->setObjectName(QStringLiteral("museum.chain.material.") + material.id);

    auto* label = new QWidget(m_button);
    auto* column = new QVBoxLayout(label);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    const QFont metaFont = MuseumViewKit::font(context, 11.5);
    // Adds to the layout and to m_meta together, so metaTexts() lists the same texts in the order
    // they stand on screen.
    const auto addMeta = [&](const QString& text, const QColor& color, bool cut) {
        auto* view = new MuseumTextView(text, metaFont, color, label);
        view->setLineLimit(1);
        view->setHugsText(true);
        meta->addWidget(view, 0);
        Q_UNUSED(cut);
        m_meta.append(text);
    };
    addMeta(MuseumChainFormat::day(material.date, context.language), MuseumViewKit::secondary(context), false);
    if (material.kind == MuseumChainMaterial::Kind::shortRecording) {
        addMeta(MuseumL10n::format(MuseumL10n::Key::chainShortLabel, context.language),
            MuseumViewKit::secondary(context), false);
    } else {
        addMeta(material.sourceTitle, MuseumViewKit::secondary(context), true);
        if (!material.folder.isEmpty())
            addMeta(material.folder, MuseumViewKit::tertiary(context), false);
    }
    meta->addStretch(1);
    column->addLayout(meta);

    auto* text = new MuseumTextView(material.text, MuseumViewKit::font(context, 13), MuseumViewKit::primary(context), label);
    text->setLineSpacing(3);
    // A missing limit becomes 0, which here stands for the full text.
    text->setLineLimit(lineLimit.value_or(0));
    column->addWidget(text);

    // m_quote stays null unless the caller asks for the quote and it is present and not empty, so
    // showsQuoteBar() tells whether a bar was really built.
    if (showsQuote && material.quote && !material.quote->isEmpty()) {
        auto* quote = new MuseumQuoteBar(*material.quote, MuseumViewKit::secondary(context, 0.35),
            MuseumViewKit::font(context, 12), MuseumViewKit::secondary(context), 7, label);
        column->addWidget(quote);
        m_quote = quote;
    }
    m_button->content()->addWidget(label);
    MuseumViewKit::passClicksThrough(m_button);
    m_button->setAccessibleName(material.text);
    // The callback is copied into the handler and m_material belongs to the row, so neither
    // depends on the constructor's arguments living on. With an empty callback a click does
    // nothing.
    connect(m_button, &QAbstractButton::clicked, this, [this, onSelect] {
        if (onSelect)
            onSelect(m_material);
    });
}

} // namespace velmora
