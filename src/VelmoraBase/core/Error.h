#pragma once

#include "VelmoraBase/core/LocalizedText.h"

#include <QString>

#include <any>
#include <concepts>
#include <expected>
#include <utility>

namespace velmora {

// A component error is any value (usually an enum class or a small struct) for
// which these free functions exist, found by argument-dependent lookup:
//   QString errorDomain(const E&);
//   int errorCode(const E&);
//   QString errorMessage(const E&, AppLanguage);
// and, optionally, bool errorIsCancellation(const E&).
template <class E>
concept ComponentError = requires(const E& e, AppLanguage language) {
    { errorDomain(e) } -> std::convertible_to<QString>;
    { errorCode(e) } -> std::convertible_to<int>;
    { errorMessage(e, language) } -> std::convertible_to<QString>;
};

template <class E>
concept CancellableComponentError = ComponentError<E> && requires(const E& e) {
    { errorIsCancellation(e) } -> std::convertible_to<bool>;
};

// The general error value that every component error converts into without
// losing anything: domain, code, the message in the three interface
// languages, whether it is a cancellation, and the original typed value,
// which callers further up can get back with as<E>().
class Error {
public:
    static inline const QString kCancelledDomain = QStringLiteral("Velmora.Cancelled");
    static inline const QString kGeneralDomain = QStringLiteral("Velmora.Error");

    Error() = default;

    Error(QString domain, int code, LocalizedText message)
        : m_domain(std::move(domain)), m_code(code), m_message(std::move(message))
    {
    }

    template <ComponentError E>
    Error(const E& error) // NOLINT(google-explicit-constructor): conversion is the point
        : m_domain(errorDomain(error)),
          m_code(errorCode(error)),
          m_message{errorMessage(error, AppLanguage::zhCN), errorMessage(error, AppLanguage::zhTW),
                    errorMessage(error, AppLanguage::en)},
          m_original(error)
    {
        if constexpr (CancellableComponentError<E>)
            m_cancelled = errorIsCancellation(error);
    }

    static Error cancelled()
    {
        Error error(kCancelledDomain, 1,
                    LocalizedText{QStringLiteral("已取消"), QStringLiteral("已取消"),
                                  QStringLiteral("Cancelled")});
        error.m_cancelled = true;
        return error;
    }

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    bool isCancelled() const { return m_cancelled; }
    QString message(AppLanguage language) const { return m_message.text(language); }
    const LocalizedText& messages() const { return m_message; }

    // The original component error, when this error was made from one of type E.
    template <class E>
    const E* as() const
    {
        return std::any_cast<E>(&m_original);
    }

    // The unqualified name of the original error's type ("RecordLibraryError"),
    // for log lines that name an error without its message; "Error" when this
    // error was not made from a component error.
    QString typeName() const;

    template <class E>
    bool is(const E& value) const
    {
        const E* original = as<E>();
        return original && *original == value;
    }

    // Same failure: domain, code and cancellation agree.
    bool operator==(const Error& other) const
    {
        return m_domain == other.m_domain && m_code == other.m_code && m_cancelled == other.m_cancelled;
    }

private:
    QString m_domain = kGeneralDomain;
    int m_code = 0;
    LocalizedText m_message;
    bool m_cancelled = false;
    std::any m_original;
};

template <class T>
using Result = std::expected<T, Error>;

} // namespace velmora
