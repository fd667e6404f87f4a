#pragma once

#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include <functional>
#include <optional>

namespace velmora {

// One material of a chain: its day, where it comes from, its text and, when
// asked, the passage it quotes. The whole row is a button that hands the
// material to its owner.
class MuseumChainMaterialRow final : public QWidget {
    Q_OBJECT

public:
    using OnSelect = std::function<void(const MuseumChainMaterial&)>;

    MuseumChainMaterialRow(const MuseumChainMaterial& material, bool showsQuote, std::optional<int> lineLimit,
        OnSelect onSelect, const MuseumViewContext& context, QWidget* parent = nullptr);

    const MuseumChainMaterial& material() const { return m_material; }
    // The texts of the meta line, in order.
    QStringList metaTexts() const { return m_meta; }
    bool showsQuoteBar() const { return m_quote != nullptr; }
    MuseumPlainButton* button() const { return m_button; }

private:
    MuseumChainMaterial m_material;
    QStringList m_meta;
    MuseumPlainButton* m_button;
    QWidget* m_quote = nullptr;
};

} // namespace velmora
