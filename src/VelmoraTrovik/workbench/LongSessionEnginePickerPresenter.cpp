/*
 * Shows a message box with one button per engine and routes the answer to the matching handler.
 * present() stores the alert, its options and both handlers, then returns without waiting. A
 * button, Escape or the loss of the alert all end in finish(), which resets that state before it
 * calls a handler. Buttons and stored options share one order, so a button's position is the index
 * of its option.
 */
#include "VelmoraTrovik/workbench/LongSessionEnginePickerPresenter.h"

#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace velmora {

LongSessionEnginePickerPresenter::LongSessionEnginePickerPresenter(
    const LongSessionEngineResolver& resolver, const AppSettings& settings, QObject* parent)
    : QObject(parent), m_resolver(resolver), m_settings(settings)
{
}

// The alert belongs to a window or to nobody, so it is deleted here explicitly. Disconnecting
// first keeps its destroyed signal from reaching finish() on a presenter that is going away.
LongSessionEnginePickerPresenter::~LongSessionEnginePickerPresenter()
{
    if (QMessageBox* alert = qobject_cast<QMessageBox*>(m_activeAlert.data())) {
        alert->disconnect(this);
        delete alert;
    }
}

QMessageBox* LongSessionEnginePickerPresenter::activeAlert() const
{
    return qobject_cast<QMessageBox*>(m_activeAlert.data());
}

QList<LongSessionEnginePickerPresenter::Option> LongSessionEnginePickerPresenter::options(
    const LongSessionEngineResolver& resolver, const AppSettings& settings, AppLanguage lang)
{
    QList<Option> result;
    // This order is the button order, and finish() relies on it to find the chosen engine.
    for (LongSessionEngine engine : { LongSessionEngine::qwen3Asr, LongSessionEngine::whisper }) {
        const bool ready = resolver.isReady(engine, settings);
        result.push_back({ engine, ready,
            ready ? LongSessionL10n::engineName(engine)
                  : LongSessionL10n::pickEngineDownloadLabel(lang, engine) });
    }
    return result;
}

void LongSessionEnginePickerPresenter::present(
    QWidget* window, AppLanguage lang, Handler onSelect, Handler onDownload)
{
    // The handlers of the ignored call are dropped; those of the picker on screen stay in place.
    if (m_activeAlert)
        return;
    const QList<Option> offered = options(m_resolver, m_settings, lang);

    // window() climbs to the top-level window, so any visible widget inside it may be passed.
    QWidget* parent = window && window->isVisible() ? window->window() : nullptr;
    auto* alert = new QMessageBox(parent);
    // The alert frees itself once closed, and the QPointer then becomes null on its own.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowTitle(QStringLiteral("Velmora"));
    // The application's own icon where it has one.
    if (const QIcon icon = QApplication::windowIcon(); !icon.isNull())
        alert->setIconPixmap(icon.pixmap(64, 64));
    else
        alert->setIcon(QMessageBox::Information);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(WorkbenchTexts::pickEngineMessage(lang));
    alert->setInformativeText(WorkbenchTexts::pickEngineExplanation(lang));
    VelmoraThemedRoot::applyStoredPreference(alert);
    alert->setFont(VLFont::system(13, VLFontWeight::regular, lang));
    // This is the object name Qt gives the main text label. Its font is set after the alert's, so
    // the headline keeps its own weight; if the label is not found, the alert's font stays.
    if (auto* headline = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        headline->setFont(VLFont::system(14, VLFontWeight::semibold, lang));

    QList<QPushButton*> buttons;
    for (const Option& option : offered) {
        // A title is shown as written: no "&" mnemonic.
        QString shown = option.title;
        // Works on a copy: "A&B" is passed as "A&&B" and appears as "A&B", while the stored title
        // stays unchanged.
        buttons.push_back(
            alert->addButton(shown.replace(u'&', QStringLiteral("&&")), QMessageBox::AcceptRole));
    }
    QPushButton* cancel = alert->addButton(WorkbenchTexts::pickEngineCancel(lang), QMessageBox::RejectRole);
    alert->setEscapeButton(cancel);
    // With cancel as the default button, pressing Enter at once starts no download.
    alert->setDefaultButton(cancel);

    m_activeAlert = alert;
    m_activeOptions = offered;
    m_onSelect = std::move(onSelect);
    m_onDownload = std::move(onDownload);

    // The alert answers once: through a button, Escape, or by going away
    // with its window.
    connect(alert, &QMessageBox::finished, this, [this, alert, buttons] {
        // The second engine button gives index 1. Cancel is not in the list, so it gives -1 like
        // no button at all, and finish() receives nothing.
        const qsizetype index = buttons.indexOf(qobject_cast<QPushButton*>(alert->clickedButton()));
        finish(index >= 0 ? std::optional(index) : std::nullopt);
    });
    // Compared as plain objects: the alert is no longer a message box while
    // it goes.
    connect(alert, &QObject::destroyed, this, [this, gone = static_cast<QObject*>(alert)] {
        // Covers an alert destroyed with its window before it finished. The QPointer may already
        // be null by then, hence the second test; if it names another alert, that newer picker
        // must not be ended.
        if (m_activeAlert.data() == gone || m_activeAlert.isNull())
            finish(std::nullopt);
    });
    if (parent) {
        alert->open();
    } else {
        // open() would make a parentless alert window-modal, which blocks
        // nothing.
        alert->setWindowModality(Qt::ApplicationModal);
        alert->show();
    }
    alert->raise();
    alert->activateWindow();
}

void LongSessionEnginePickerPresenter::finish(std::optional<qsizetype> chosen)
{
    // No options and no handlers means the picker has already ended, so a repeated call does
    // nothing.
    if (m_activeOptions.isEmpty() && !m_onSelect && !m_onDownload)
        return;
    std::optional<Option> option;
    // Copied out, because the list is cleared before the option is used.
    if (chosen && *chosen >= 0 && *chosen < m_activeOptions.size())
        option = m_activeOptions.at(*chosen);
    // The handlers move to locals so that one of them may call present() and store new ones
    // without replacing the function that is running.
    const Handler onSelect = std::exchange(m_onSelect, nullptr);
    const Handler onDownload = std::exchange(m_onDownload, nullptr);
    // Closing deletes the alert later; without this its destroyed signal would still arrive here.
    if (QMessageBox* alert = qobject_cast<QMessageBox*>(m_activeAlert.data()))
        alert->disconnect(this);
    m_activeAlert.clear();
    m_activeOptions.clear();
    if (!option)
        return;
    // Readiness is the value read when the picker opened, so the handler matches the title the
    // user saw.
    if (option->isReady) {
        if (onSelect)
            onSelect(option->engine);
    } else if (onDownload) {
        onDownload(option->engine);
    }
}

} // namespace velmora
