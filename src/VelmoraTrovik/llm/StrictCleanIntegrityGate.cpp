#include "VelmoraTrovik/llm/StrictCleanIntegrityGate.h"

#include <QChar>

namespace velmora {

namespace {

// Letters and digits, case-folded, in order: what a strict clean must keep.
QList<char32_t> lexicalUnits(const QString& text)
{
    QList<char32_t> units;
    for (char32_t scalar : text.toUcs4()) {
        if (QChar::isLetterOrNumber(scalar))
            units.append(QChar::toCaseFolded(scalar));
    }
    return units;
}

} // namespace

QString StrictCleanIntegrityGate::rawValue(RejectionReason reason)
{
    switch (reason) {
    case RejectionReason::emptyCandidate:
        return QStringLiteral("emptyCandidate");
    case RejectionReason::addedOrReorderedContent:
        return QStringLiteral("addedOrReorderedContent");
    case RejectionReason::missingProtectedAnchor:
        return QStringLiteral("missingProtectedAnchor");
    case RejectionReason::missingUniqueContent:
        return QStringLiteral("missingUniqueContent");
    case RejectionReason::changedClauseForce:
        return QStringLiteral("changedClauseForce");
    case RejectionReason::fragmentedCharacterEnumeration:
        return QStringLiteral("fragmentedCharacterEnumeration");
    }
    return QStringLiteral("emptyCandidate");
}

// The conservative check: the candidate may change punctuation, spacing and
// letter case only. Anything else is refused and the source is delivered.
StrictCleanIntegrityGate::Decision StrictCleanIntegrityGate::validate(
    const QString& source, const QString& candidate, const QStringList& glossary, const std::optional<QString>&)
{
    const QList<char32_t> sourceUnits = lexicalUnits(source);
    const QList<char32_t> candidateUnits = lexicalUnits(candidate);
    Decision decision;
    decision.sourceLexicalCount = sourceUnits.size();
    decision.candidateLexicalCount = candidateUnits.size();
    for (const QString& term : glossary) {
        if (!term.isEmpty() && source.contains(term, Qt::CaseInsensitive))
            ++decision.protectedAnchorCount;
    }
    if (candidate.trimmed().isEmpty()) {
        decision.reason = RejectionReason::emptyCandidate;
        return decision;
    }
    if (sourceUnits != candidateUnits) {
        decision.reason = candidateUnits.size() < sourceUnits.size() ? RejectionReason::missingUniqueContent
                                                                     : RejectionReason::addedOrReorderedContent;
        return decision;
    }
    decision.accepted = true;
    return decision;
}

} // namespace velmora
