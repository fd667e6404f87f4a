#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace velmora {

class AppSettings;
class LongSessionEngineResolver;

// The alert that asks which speech recognition model long recording uses,
// when the selected one cannot record long sessions or is not ready. It
// offers Qwen3-ASR and Whisper, in that order: a ready engine is chosen at
// once, one that is not ready is offered as a download. Cancel (also the
// Escape key) chooses nothing.
//
// The application keeps one presenter, so at most one picker is on screen:
// a second present() while one shows is ignored. The alert opens
// window-modal over a visible window, else application-modal on its own;
// no nested event loop runs. Each presentation calls at most one of its
// handlers, once, and only after the presenter is idle again, so a handler
// may present the picker anew.
//
// Main thread only.
class LongSessionEnginePickerPresenter final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(LongSessionEngine)>;

    // One button of the alert.
    struct Option {
        LongSessionEngine engine = LongSessionEngine::qwen3Asr;
        bool isReady = false;
        QString title;

        bool operator==(const Option&) const = default;
    };

    // `resolver` and `settings` outlive the presenter; readiness is read
    // from them at each presentation.
    LongSessionEnginePickerPresenter(
        const LongSessionEngineResolver& resolver, const AppSettings& settings, QObject* parent = nullptr);
    // An alert still open goes without calling a handler.
    ~LongSessionEnginePickerPresenter() override;

    // Shows the picker over `window` (none, or a hidden one: on its own) in
    // `lang`. `onSelect` gets a ready engine the user chose, `onDownload`
    // one that is not ready. Does nothing while a picker is shown.
    void present(QWidget* window, AppLanguage lang, Handler onSelect, Handler onDownload);

    // The options in button order, the cancel button last.
    static QList<Option> options(
        const LongSessionEngineResolver& resolver, const AppSettings& settings, AppLanguage lang);

    // The alert on screen, if any, and the options behind its buttons.
    QMessageBox* activeAlert() const;
    const QList<Option>& activeOptions() const { return m_activeOptions; }

private:
    // Ends the picker with the option at `chosen`, or with nothing.
    void finish(std::optional<qsizetype> chosen);

    const LongSessionEngineResolver& m_resolver;
    const AppSettings& m_settings;
    // A plain object, so that it can be compared while the alert goes.
    QPointer<QObject> m_activeAlert;
    QList<Option> m_activeOptions;
    Handler m_onSelect;
    Handler m_onDownload;
};

} // namespace velmora
