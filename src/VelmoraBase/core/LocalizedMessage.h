#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LocalizedText.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <tuple>
#include <type_traits>
#include <utility>

namespace velmora {

// A text shown to the user, kept as what it says rather than as the
// words of one language: the text function that words it (its key) and the
// arguments it is worded with. A view renders it in the interface language
// of the moment, so a language switch re-renders what is already shown.
//
// A text function takes the language first and then its arguments, the
// way the texts files write them (or one case and then the language):
//
//     LocalizedMessage::of<&LongSessionL10n::backlog>(seconds, limit)
//
// A text argument may itself be a message, a LocalizedText or an Error
// (its description): it is worded in the language the whole is read in.
//
// Texts that are not worded here (a provider's reply, a file name, a text
// composed elsewhere) are kept as they are and render the same in every
// language. Copyable value; safe from any thread.
class LocalizedMessage {
public:
    // The empty text.
    LocalizedMessage() = default;
    // A text shown as it is, in every language.
    LocalizedMessage(QString text)
    {
        if (text.isEmpty())
            return;
        m_render = &renderVerbatim;
        m_arguments = { std::move(text) };
    }
    LocalizedMessage(const char16_t* text) : LocalizedMessage(QString::fromUtf16(text)) { }
    // A text that already comes in the three languages.
    LocalizedMessage(const LocalizedText& text)
        : m_render(&renderLocalized), m_arguments { text.zhCN, text.zhTW, text.en }
    {
    }

    // The text `Text` words from `arguments`, each converted to the type of
    // its parameter.
    template <auto Text, class... Args> static LocalizedMessage of(Args&&... arguments)
    {
        return worded<Text>(static_cast<typename Traits<decltype(Text)>::Parameters*>(nullptr),
            std::forward<Args>(arguments)...);
    }

    QString text(AppLanguage language) const
    {
        return m_render ? m_render(language, m_arguments) : QString();
    }
    // The empty message (an empty text kept as it is is the empty message).
    bool isEmpty() const { return !m_render; }

    // Two messages are the same when the same function words them from the
    // same arguments.
    bool operator==(const LocalizedMessage& other) const
    {
        return m_render == other.m_render && m_arguments == other.m_arguments;
    }

private:
    using Render = QString (*)(AppLanguage, const QVariantList&);

    template <class F> struct Traits;
    template <class R, class... P> struct Traits<R (*)(AppLanguage, P...)> {
        using Parameters = std::tuple<std::decay_t<P>...>;
        static constexpr bool languageLast = false;
    };
    // A text function of one case that takes the language after it.
    template <class R, class A> struct Traits<R (*)(A, AppLanguage)> {
        using Parameters = std::tuple<std::decay_t<A>>;
        static constexpr bool languageLast = true;
    };

    template <auto Text, class... P, class... Args>
    static LocalizedMessage worded(std::tuple<P...>*, Args&&... arguments)
    {
        static_assert(sizeof...(P) == sizeof...(Args), "one argument for each parameter of the text");
        LocalizedMessage message;
        message.m_render = &renderWorded<Text, P...>;
        message.m_arguments = { stored<P>(std::forward<Args>(arguments))... };
        return message;
    }

    // A text argument worded at reading time.
    template <class A>
    static constexpr bool isNested = std::disjunction_v<std::is_same<A, LocalizedMessage>,
        std::is_same<A, LocalizedText>, std::is_same<A, Error>>;

    template <class P, class A> static QVariant stored(A&& argument)
    {
        using Argument = std::decay_t<A>;
        if constexpr (std::is_same_v<P, QString> && std::is_same_v<Argument, Error>) {
            return QVariant::fromValue(LocalizedMessage(argument.messages()));
        } else if constexpr (std::is_same_v<P, QString> && isNested<Argument>) {
            return QVariant::fromValue(LocalizedMessage(std::forward<A>(argument)));
        } else {
            P value(std::forward<A>(argument));
            return QVariant::fromValue(std::move(value));
        }
    }

    template <class P> static P parameter(const QVariant& argument, AppLanguage language)
    {
        if constexpr (std::is_same_v<P, QString>) {
            if (argument.metaType() == QMetaType::fromType<LocalizedMessage>())
                return argument.value<LocalizedMessage>().text(language);
        }
        return argument.value<P>();
    }

    template <auto Text, class... P>
    static QString renderWorded(AppLanguage language, const QVariantList& arguments)
    {
        return renderIndexed<Text, P...>(language, arguments, std::index_sequence_for<P...>());
    }

    template <auto Text, class... P, std::size_t... I>
    static QString renderIndexed(
        AppLanguage language, const QVariantList& arguments, std::index_sequence<I...>)
    {
        if constexpr (Traits<decltype(Text)>::languageLast)
            return QString(Text(parameter<P>(arguments.value(qsizetype(I)), language)..., language));
        else
            return QString(Text(language, parameter<P>(arguments.value(qsizetype(I)), language)...));
    }

    static QString renderVerbatim(AppLanguage, const QVariantList& arguments)
    {
        return arguments.value(0).toString();
    }
    static QString renderLocalized(AppLanguage language, const QVariantList& arguments)
    {
        return LocalizedText { arguments.value(0).toString(), arguments.value(1).toString(),
            arguments.value(2).toString() }
            .text(language);
    }

    Render m_render = nullptr;
    QVariantList m_arguments;
};

} // namespace velmora
