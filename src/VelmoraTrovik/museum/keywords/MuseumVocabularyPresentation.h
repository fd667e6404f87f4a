#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace velmora {

// One keyword of the vocabulary panel with its counts. Identity is the
// keyword's id.
struct MuseumVocabularyRow {
    MuseumKeyword keyword;
    // The occurrences of the keyword's topic; absent without a topic.
    std::optional<int> occurrences;
    // Records in which the keyword is shown (not excluded).
    int records = 0;
    bool hasExclusions = false;
    // The normalised name and aliases, separated by U+0000 so that a search
    // never runs from one into the next.
    QString searchText;

    bool operator==(const MuseumVocabularyRow&) const = default;
};

// The rows behind the vocabulary panel, built once from a snapshot: the
// enabled keywords first (most occurrences first), then the candidates
// (best discovery score first), then the disabled ones, each group by name
// after that. Immutable; built in the background and read anywhere.
class MuseumVocabularyPresentation {
public:
    // The lists of the panel, in tab order.
    enum Mode : int { enabledMode = 0, candidatesMode = 1, disabledMode = 2 };

    explicit MuseumVocabularyPresentation(const MuseumSnapshot& snapshot);

    // New for every presentation, so that two with equal rows tell apart.
    const QUuid& id() const { return m_id; }
    const QList<MuseumVocabularyRow>& rows() const { return m_rows; }

    // The rows of one list whose search text contains the normalised search,
    // in row order; a blank search keeps the whole list, a mode outside the
    // three lists none.
    QList<MuseumVocabularyRow> filtered(int mode, QStringView search) const;

    // The search form: trimmed, composed, folded for case and width (not
    // accents), without the blanks between a Latin letter or digit and an
    // ideograph.
    static QString normalized(QStringView text);

private:
    QUuid m_id;
    QList<MuseumVocabularyRow> m_rows;
};

} // namespace velmora
