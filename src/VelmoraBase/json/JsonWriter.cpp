/*
 * Turns a JsonValue tree into UTF-8 bytes in one recursive walk, and describes the error when a
 * number is not finite. JsonWriter::write makes a Writer for the call, whose write() picks the
 * form for a value's type and is called again by writeArray and writeObject for nested ones. Text
 * gathers in one QString that is converted at the end. A stack of keys and indexes follows the
 * walk; a failure returns without unwinding it, so failurePath() can read it while the value still
 * exists.
 */
#include "VelmoraBase/json/JsonWriter.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/json/JsonValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>
#include <vector>

namespace velmora {

QString errorDomain(const JsonWriteError&)
{
    return QStringLiteral("Velmora.JsonWriteError");
}

int errorCode(const JsonWriteError& error)
{
    return static_cast<int>(error.kind);
}

QString errorMessage(const JsonWriteError& error, AppLanguage language)
{
    const QString where = error.path.isEmpty() ? QStringLiteral("$") : error.path;
    return localizedLiteral(language, "JSON 无法表示“%1”处的数值（非有限数）。",
        "JSON 無法表示「%1」處的數值（非有限數）。",
        "The number at “%1” cannot be written as JSON (it is not finite).")
        .arg(where);
}

namespace {

// Maps UTF-16 units so that comparing them orders strings by code point:
// surrogates (supplementary planes) must sort after U+E000..U+FFFF.
char16_t codePointOrderKey(char16_t unit)
{
    // Surrogates move up to 0xF800..0xFFFF and U+E000..U+FFFF down to 0xD800..0xF7FF, so the two
    // ranges swap and no two units share a key. U+FF5E gives 0xF75E and the high surrogate 0xD83D
    // of U+1F600 gives 0xF83D, so the emoji sorts last, where raw units would put it first.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return static_cast<char16_t>(unit + 0x2000);
    if (unit >= 0xE000)
        return static_cast<char16_t>(unit - 0x800);
    return unit;
}

bool codePointLess(const QString& a, const QString& b)
{
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size(),
        [](char16_t x, char16_t y) { return codePointOrderKey(x) < codePointOrderKey(y); });
}

// Serves one write: m_out and m_path start empty and are not reset, so a second value would land
// behind the first.
class Writer {
public:
    explicit Writer(const JsonWriter::Options& options) : m_options(options) { }

    bool write(const JsonValue& value, int depth)
    {
        switch (value.type()) {
        case JsonValue::Type::null:
            m_out += QLatin1String("null");
            return true;
        case JsonValue::Type::boolean:
            m_out += *value.asBool() ? QLatin1String("true") : QLatin1String("false");
            return true;
        case JsonValue::Type::integer:
            m_out += QString::number(*value.asInteger());
            return true;
        case JsonValue::Type::number:
            return writeDouble(*value.asDouble());
        case JsonValue::Type::string:
            writeString(*value.asString());
            return true;
        case JsonValue::Type::array:
            return writeArray(*value.asArray(), depth);
        case JsonValue::Type::object:
            return writeObject(*value.asObject(), depth);
        }
        return true;
    }

    QByteArray bytes() const { return m_out.toUtf8(); }

    // Joins the stack from the outside in: key "items", index 2 and key "score" give
    // "items[2].score". A dot goes before a key unless the path is still empty. After a successful
    // write the stack is empty again, and so is the result.
    QString failurePath() const
    {
        QString path;
        for (const Segment& segment : m_path) {
            if (const QString* const* key = std::get_if<const QString*>(&segment)) {
                if (!path.isEmpty())
                    path += QLatin1Char('.');
                path += **key;
            } else {
                path += QStringLiteral("[%1]").arg(std::get<std::size_t>(segment));
            }
        }
        return path;
    }

private:
    // A key is held by the value being written, which outlives the write.
    using Segment = std::variant<const QString*, std::size_t>;

    bool pretty() const { return m_options.layout == JsonWriter::Layout::pretty; }

    void newLine(int depth)
    {
        m_out += QLatin1Char('\n');
        m_out += QString(depth * 2, QLatin1Char(' '));
    }

    bool writeDouble(double number)
    {
        if (!std::isfinite(number))
            return false;
        char buffer[64];
        const double magnitude = std::fabs(number);
        // Zero is tested by itself because it lies under 1e-4 and would otherwise take the
        // exponent form. 0.0001 is written "0.0001" while 0.00001 becomes "1e-05".
        const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number,
            plain ? std::chars_format::fixed : std::chars_format::scientific);
        m_out += QLatin1String(buffer, result.ptr - buffer);
        return true;
    }

    // Copies stretches of ordinary text in one go and stops at units that may need treatment. For
    // a"b the quote at index 1 flushes "a", writes the escape and sets run to 2; the append after
    // the loop adds "b".
    void writeString(const QString& text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        m_out += QLatin1Char('"');
        const qsizetype size = text.size();
        qsizetype run = 0; // start of the units not yet appended that need no escape
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t unit = text.at(i).unicode();
            if (unit >= 0x20 && unit != u'"' && unit != u'\\' && unit != u'/' && !QChar::isSurrogate(unit))
                continue;
            m_out += QStringView(text).mid(run, i - run);
            run = i + 1;
            // A continue inside the switch goes on with the for loop, so the code after the switch
            // is left with surrogates and the control characters that have no short form.
            switch (unit) {
            case u'"':
                m_out += QLatin1String("\\\"");
                continue;
            case u'\\':
                m_out += QLatin1String("\\\\");
                continue;
            case u'/':
                m_out += m_options.escapeSlashes ? QLatin1String("\\/") : QLatin1String("/");
                continue;
            case u'\b':
                m_out += QLatin1String("\\b");
                continue;
            case u'\f':
                m_out += QLatin1String("\\f");
                continue;
            case u'\n':
                m_out += QLatin1String("\\n");
                continue;
            case u'\r':
                m_out += QLatin1String("\\r");
                continue;
            case u'\t':
                m_out += QLatin1String("\\t");
                continue;
            default:
                break;
            }
            if (unit < 0x20) {
                const char escape[] = { '\\', 'u', '0', '0', kHex[unit >> 4], kHex[unit & 0xF] };
                m_out += QLatin1String(escape, sizeof escape);
            } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
                m_out += text.at(i);
                m_out += text.at(++i);
                // The low half was already taken by ++i, so run has to move past it as well;
                // otherwise the next flush would write it twice.
                run = i + 1;
            } else if (QChar::isSurrogate(unit)) {
                m_out += QChar(QChar::ReplacementCharacter);
            } else {
                m_out += QChar(unit);
            }
        }
        m_out += QStringView(text).mid(run, size - run);
        m_out += QLatin1Char('"');
    }

    // In the pretty layout an empty array gets the line feed after its bracket and another from
    // newLine(), which makes the blank line. At depth 1 the closing bracket is also indented by
    // two spaces.
    bool writeArray(const JsonArray& array, int depth)
    {
        m_out += QLatin1Char('[');
        if (pretty())
            m_out += QLatin1Char('\n');
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (i > 0)
                m_out += pretty() ? QLatin1String(",\n") : QLatin1String(",");
            if (pretty())
                m_out += QString((depth + 1) * 2, QLatin1Char(' '));
            m_path.emplace_back(i);
            // The early return leaves the index on m_path for failurePath() to read; popping it
            // first would lose this level.
            if (!write(array[i], depth + 1))
                return false;
            m_path.pop_back();
        }
        if (pretty())
            newLine(depth);
        m_out += QLatin1Char(']');
        return true;
    }

    bool writeObject(const JsonObject& object, int depth)
    {
        m_out += QLatin1Char('{');
        if (pretty())
            m_out += QLatin1Char('\n');
        bool first = true;
        const auto writeMember = [&](const JsonObject::Member* member) {
            if (!first)
                m_out += pretty() ? QLatin1String(",\n") : QLatin1String(",");
            first = false;
            if (pretty())
                m_out += QString((depth + 1) * 2, QLatin1Char(' '));
            writeString(member->key);
            m_out += pretty() ? QLatin1String(" : ") : QLatin1String(":");
            // The pointer goes to the key inside object, not into the sorted list, so it still
            // holds after writeObject has returned and that list is gone.
            m_path.emplace_back(&member->key);
            if (!write(member->value, depth + 1))
                return false;
            m_path.pop_back();
            return true;
        };
        if (m_options.keyOrder == JsonWriter::KeyOrder::sorted) {
            std::vector<const JsonObject::Member*> members;
            members.reserve(object.size());
            for (const JsonObject::Member& member : object.members())
                members.push_back(&member);
            // The sort is stable because JsonObject::append() does not look for duplicates: equal
            // keys keep their insertion order, and the bytes do not depend on how the sort works.
            std::stable_sort(
                members.begin(), members.end(), [](const JsonObject::Member* a, const JsonObject::Member* b) {
                    return codePointLess(a->key, b->key);
                });
            for (const JsonObject::Member* member : members) {
                if (!writeMember(member))
                    return false;
            }
        } else {
            for (const JsonObject::Member& member : object.members()) {
                if (!writeMember(&member))
                    return false;
            }
        }
        if (pretty())
            newLine(depth);
        m_out += QLatin1Char('}');
        return true;
    }

    JsonWriter::Options m_options;
    QString m_out;
    std::vector<Segment> m_path;
};

} // namespace

std::expected<QByteArray, JsonWriteError> JsonWriter::write(const JsonValue& value, const Options& options)
{
    Writer writer(options);
    if (!writer.write(value, 0))
        return std::unexpected(
            JsonWriteError { JsonWriteError::Kind::nonFiniteNumber, writer.failurePath() });
    return writer.bytes();
}

} // namespace velmora
