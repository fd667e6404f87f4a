#pragma once

#include <QString>
#include <QStringView>

#include <compare>

namespace velmora {

// Locale-aware string ordering through ICU collation.
//
// Instances are cached: forLocale() makes one per (locale, options) on first
// use and keeps it for the process, so references stay valid. compare() is safe
// from any thread (each thread works on its own copy of the ICU collator).
class Collator {
public:
    enum class Strength {
        primary, // base letters only: "a" = "A" = "á"
        secondary, // accents count, case does not: "a" = "A" < "á"
        tertiary, // case counts too
    };

    struct Options {
        Strength strength = Strength::tertiary;
        // Runs of digits compare by numeric value: "file2" < "file10".
        bool numeric = false;

        bool operator==(const Options&) const = default;
    };

    static const Collator& forLocale(const QString& localeId, Options options);
    static const Collator& forLocale(const QString& localeId) { return forLocale(localeId, Options()); }
    // The file browser's order ("localized standard compare"): case-insensitive,
    // accent-sensitive, digit runs by value. An empty locale id means the
    // system's locale. Note that ICU collates "en_US_POSIX" in ASCII order
    // (capitals first); use "en_US" for English.
    static const Collator& standard(const QString& localeId = {});

    std::weak_ordering compare(QStringView a, QStringView b) const;
    bool lessThan(QStringView a, QStringView b) const { return compare(a, b) < 0; }

    const QString& localeId() const { return m_localeId; }
    Options options() const { return m_options; }

    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;
    ~Collator();

private:
    struct Impl;
    Collator(QString localeId, Options options);

    QString m_localeId;
    Options m_options;
    Impl* m_impl;
};

// Collator::standard(localeId).compare(a, b).
std::weak_ordering localizedStandardCompare(QStringView a, QStringView b, const QString& localeId = {});

} // namespace velmora
