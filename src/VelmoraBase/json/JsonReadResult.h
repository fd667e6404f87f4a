#pragma once

#include <QString>

#include <expected>

namespace velmora {

enum class AppLanguage;

// What a JSON read fails with, and the result type of every read, apart from
// the reader itself: a header that only declares a fromJson or decode
// function needs these and not JsonReader.h.

struct JsonReadError {
    enum class Kind {
        invalidDocument = 1, // not JSON, or not an object at the top
        missingValue, // a required key is absent or null
        wrongType, // present but of another type, or a number out of range
        unknownValue, // a string that names no case of the expected enumeration
    };

    Kind kind = Kind::invalidDocument;
    // Key path of the offending value, e.g. "items[2].name"; empty for the
    // document itself.
    QString path;
    // What was expected ("string", "integer", ...) or the parser's complaint.
    // Never the offending value: it may be user content.
    QString detail;

    bool operator==(const JsonReadError&) const = default;
};

QString errorDomain(const JsonReadError& error);
int errorCode(const JsonReadError& error);
QString errorMessage(const JsonReadError& error, AppLanguage language);

template <class T> using JsonReadResult = std::expected<T, JsonReadError>;

class JsonReader;

} // namespace velmora
