/*
 * Keeps one sheet and its prompt together: presenting first dismisses the old pair, then builds,
 * sizes, places and shows a new window. Both buttons come back through weakly held callbacks. The
 * primary one closes the sheet before settings are opened.
 */
#include "VelmoraTrovik/app/IntentSheetPresenter.h"

#include "VelmoraTrovik/app/IntentSheetView.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora {

IntentSheetPresenter::IntentSheetPresenter(
    OpenSettings openSettings, VLCompositing compositing, QObject* parent)
    : QObject(parent), m_openSettings(std::move(openSettings)), m_compositing(std::move(compositing))
{
}

IntentSheetPresenter::~IntentSheetPresenter()
{
    dismiss();
}

QRect IntentSheetPresenter::placement(const QRect& availableGeometry, const QSize& size)
{
    // The floating-point centre avoids the integer rounding of QRect::center(). A 360 by 200 sheet
    // in a 1920 by 1040 area at the origin lands at x 780, y 380.
    const QPointF centre = QRectF(availableGeometry).center();
    const int x = qRound(centre.x() - size.width() / 2.0);
    const int y = qRound(centre.y() - 40 - size.height() / 2.0);
    return QRect(QPoint(x, y), size);
}

void IntentSheetPresenter::present(const IntentPrompt& prompt)
{
    dismiss();
    m_currentPrompt = prompt;

    // The view has no parent and may outlive this object, so its callbacks check before calling.
    QPointer<IntentSheetPresenter> self(this);
    auto* view = new IntentSheetView(
        prompt,
        [self] {
            if (self)
                self->handlePrimary();
        },
        [self] {
            if (self)
                self->dismiss();
        });
    // A floating, frameless panel that may take keyboard focus for its
    // buttons, above other windows and not hidden when the app loses focus.
    view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view->setAttribute(Qt::WA_DeleteOnClose);
    VLWindowSurface::install(view, m_compositing, IntentSheetView::kCornerRadius);
    // The size must be settled first, because the placement is computed from it.
    view->adjustSize();

    if (QScreen* screen = QGuiApplication::primaryScreen())
        view->setGeometry(placement(screen->availableGeometry(), view->size()));
    view->show();
    view->raise();
    view->activateWindow();
    m_panel = view;
}

void IntentSheetPresenter::dismiss()
{
    if (QWidget* panel = m_panel.data()) {
        // Cleared before closing, so a nested dismiss finds no panel to close again.
        m_panel = nullptr;
        panel->close();
    }
    m_currentPrompt.reset();
}

void IntentSheetPresenter::handlePrimary()
{
    // Copied first, because dismiss() resets the stored prompt.
    const std::optional<IntentPrompt> prompt = m_currentPrompt;
    dismiss();
    if (!prompt || !prompt->primaryOpensSettings)
        return;
    switch (prompt->kind) {
    case IntentPrompt::Kind::micPermission:
    case IntentPrompt::Kind::speechPermission:
    case IntentPrompt::Kind::languagePack:
        if (m_openSettings)
            m_openSettings(prompt->kind);
        return;
    default:
        return;
    }
}

} // namespace velmora
