#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

// The rules by which the live transcript strip splits its text into the
// committed and the provisional ink, and holds back a short cut at the end
// of the live preview, which the recogniser often sends again a moment later.
// Every count is in user-perceived characters (extended grapheme clusters).
// Pure; safe from any thread.
struct PreviewRetractionHold {
    struct Split {
        QString locked;
        QString active;

        bool operator==(const Split&) const = default;
    };

    // The first `lockedLength` characters and the rest. A length of 0 or less
    // locks nothing; one beyond the end locks everything.
    static Split split(QStringView text, qint64 lockedLength);

    // A cut of this many characters or more shows at once.
    static constexpr qsizetype kMaximumHeldCut = 4;

    // `text` when it is a cut of 1 to 4 characters off the end of `shownText`
    // that leaves the committed prefix whole, while capture runs; nothing
    // otherwise, meaning `text` may be shown at once.
    static std::optional<QString> heldRetraction(
        const QString& text, const QString& shownText, bool isActive, qint64 lockedTextLength);
};

} // namespace velmora
