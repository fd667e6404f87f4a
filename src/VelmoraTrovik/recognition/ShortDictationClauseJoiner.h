#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace velmora {

// Glues separately recognised clauses of one dictation back into one text:
// plainly, with a space, with a new paragraph, or (Chinese) by turning a
// misplaced full stop back into a comma. Pure functions; no state.
class ShortDictationClauseJoiner {
public:
    struct Segment {
        QString text;
        double leadingSilenceSeconds = 0;
        double trailingSilenceSeconds = 0;
        bool operator==(const Segment&) const = default;
    };

    static QString join(const std::vector<Segment>& segments, bool smartParagraphsAndBoundaryRepair);
    // Committed text followed by the rest of the live preview.
    static QString joinLivePreview(const QString& prefix, const QString& suffix);

    // The rules below are exposed for their own tests.
    static QString appendInline(const QString& left, const QString& right);
    static bool isSyntacticallyCompleteSentenceEnd(const QString& text);
    static bool hasMinimumSentenceSubstance(const QString& text);
    static bool endsWithIsolatedTrailingCJKConjunction(const QString& text);
    static std::optional<QString> trailingASCIIWord(const QString& text);
    static QString stripLeadingVocalHesitationForInspection(const QString& text);
    static bool startsWithIntraParagraphContinuation(const QString& text);
    static bool startsWithEnumerationMarker(const QString& text);
    static bool startsWithTopicShiftMarker(const QString& text);
    static bool startsWithStandalonePostpositionalTail(const QString& text);
};

} // namespace velmora
