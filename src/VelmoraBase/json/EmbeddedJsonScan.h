#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {

// What a reader of JSON inside a text looked at: the characters its scan
// checked, and those it handed to the JSON decoder.
struct EmbeddedJsonReadCost {
    qint64 scannedCharacters = 0;
    qint64 decodedCharacters = 0;
};

// Finds the JSON objects and arrays written inside a longer text, such as a
// language model's answer with prose, fences or a cut tail around its JSON:
// for a position that holds "{" or "[", whether the text from there begins
// with a complete object or array that QJsonDocument reads, and where it
// ends.
//
// Trying a decoder from every bracket is quadratic in the text when groups
// nest and fail; here each container met on the way is remembered with its
// outcome, so asking about every position in turn looks at each character a
// bounded number of times (`scannedCharacters` stays within about three
// times the text's length). The check follows QJsonDocument's reader, quirks
// included: any character after a backslash except a non-ASCII one, numbers
// as far as QByteArray::toDouble reads them, at most 1024 levels of nesting.
//
// Keeps a view of the text, which must outlive it. One thread at a time.
class EmbeddedJsonScan {
public:
    explicit EmbeddedJsonScan(QStringView text);

    // One past the bracket that closes the object or array that begins at
    // `start`; none when no complete one begins there.
    std::optional<qsizetype> valueEnd(qsizetype start);

    // Whether the complete array that begins at `start` holds objects only
    // (an empty one does); false for anything else.
    bool holdsOnlyObjects(qsizetype start);

    // How many characters the checks have looked at so far.
    qint64 scannedCharacters() const { return m_scanned; }

private:
    enum class Outcome : std::uint8_t { unknown, complete, broken };

    void check(qsizetype start);
    bool skipString(qsizetype& position);
    bool loneSurrogate(qsizetype position) const;
    bool skipLiteral(qsizetype& position);
    bool skipNumber(qsizetype& position);

    QStringView m_text;
    std::vector<Outcome> m_outcome;
    // For a complete container: one past its end.
    std::vector<std::int32_t> m_end;
    // Levels of nesting, counted up to one past the decoder's limit.
    std::vector<std::uint16_t> m_depth;
    std::vector<bool> m_onlyObjects;
    qint64 m_scanned = 0;
};

} // namespace velmora
