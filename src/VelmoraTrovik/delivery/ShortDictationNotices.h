#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;

// A short notice beside the dictation: its text and how many seconds it stays.
struct DeliveryNotice {
    QString text;
    double seconds = 0;

    bool operator==(const DeliveryNotice&) const = default;
};

// The notices of a short dictation's delivery, in the interface languages.
struct ShortDictationNotices {
    // How long an outcome notice stays.
    static constexpr double kOutcomeSeconds = 2.0;

    // The confirmation of a copy that left the text on the clipboard without
    // a clipboard-only reason, if any.
    static std::optional<DeliveryNotice> copiedConfirmation(
        const AccessibilityWriter::PasteResult& result, AppLanguage language);

    // The notice after a structured delivery, in `language`, from the
    // structure step's last feedback (in the same language) and whether its
    // result was committed.
    static QString structuredResult(const QString& commitText, const QString& rawText,
        const std::optional<QString>& lastStructureFeedback, bool structuredAdviceAccepted, AppLanguage language);

    // The notice when the structure step starts on `text`, if the text is
    // long enough for the step; `message` words it for the counted characters.
    // It stays two seconds longer than the provider's time-out, five at least.
    static std::optional<DeliveryNotice> structureStart(const QString& text, const AppSettings& settings,
        const std::function<QString(qint64 inputChars)>& message);

    // The characters the structure step counts: every scalar but white space
    // and line breaks.
    static qint64 structureContentLength(const QString& text);
};

} // namespace velmora
