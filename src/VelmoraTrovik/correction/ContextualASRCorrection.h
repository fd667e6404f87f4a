#pragma once

#include <QList>
#include <QString>

namespace velmora::ContextualASRCorrection {

// One replacement made by a glossary correction pass.
struct Edit {
    bool operator==(const Edit&) const = default;
};

// The outcome of one glossary correction pass over a recognised text.
struct Result {
    QString originalText; // before correction
    QString text; // after correction
    QString status; // the pass's status word
    QList<Edit> edits;
    QString snapshotDigest;

    bool operator==(const Result&) const = default;
};

} // namespace velmora::ContextualASRCorrection
