/*
 * Turns the raw text and JSON of a model answer into checked values, with an empty optional for
 * whatever does not fit. Text goes through parsedJson first, which applies the size cap before the
 * parser sees it; the QJsonValue it gives can then be taken apart with objectArray and scalarText.
 * decimalInteger reads integers that stand in plain text. No function here keeps state, so the
 * order of calls matters only for the data passed on.
 */
#include "VelmoraTrovik/sessions/insights/InsightAnswerReading.h"

#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include <cmath>
#include <limits>

namespace velmora::insight_answers {

bool exceedsSizeCap(QStringView answer)
{
    return answer.size() > kMaxAnswerUnits;
}

std::optional<qint64> decimalInteger(QStringView text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    // Refuses empty text and a lone sign, which would otherwise read as 0.
    if (at == text.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the smallest value.
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        if (unit < u'0' || unit > u'9')
            return std::nullopt;
        const qint64 digit = unit - u'0';
        // Tests before multiplying, as signed overflow is undefined. At -922337203685477580 a
        // further digit 8 still fits and gives the minimum, while 9 moves the limit to
        // -922337203685477579 and is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus is out of
    // range and negating it would overflow.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

std::optional<QJsonValue> parsedJson(QStringView text)
{
    if (exceedsSizeCap(text))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    return QJsonValue(document.array());
}

std::optional<QString> scalarText(const QJsonValue& value)
{
    if (value.isString())
        return TextTrimming::trimmedWhitespacesAndNewlines(value.toString());
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    // Integers kept as such by the JSON value skip the double, which would round large ones.
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return QString::number(variant.toLongLong());
    const double number = value.toDouble();
    // Below 2^53 a double holds integers exactly, so 3.0 becomes "3"; the bound also keeps the
    // cast in range.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9007199254740992.0)
        return QString::number(qint64(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

std::optional<QList<QJsonObject>> objectArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    const QJsonArray array = value.toArray();
    objects.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

QString lowercased(QStringView text)
{
    return TextFolding::folded(text, FoldOption::lowercase);
}

} // namespace velmora::insight_answers
