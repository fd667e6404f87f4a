/*
 * Tests the confirmation alert as a user meets it: a coroutine asks, the test finds the visible
 * box, checks its parent, texts, buttons and sizes, answers it, and pumps events until the awaited
 * bool arrives. The tests start from one base request and change only the fields they are about.
 * Each question must be closed before the next one is asked, because the lookup takes the first
 * visible box it finds. The last test sends the same kind of question through the settings
 * window's services.
 */
#include "VelmoraTrovik/app/WindowModalAlert.h"

#include "VelmoraTrovik/app/SettingsWindowBinding.h"

#include "support/WaitUntil.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora {
namespace {

// Leaves the icon and the default choice at the request's own defaults, under which Cancel is the
// default button.
WindowModalAlert::Request removalRequest()
{
    WindowModalAlert::Request request;
    request.language = AppLanguage::en;
    request.message = QStringLiteral("Uninstall this model?");
    request.informativeText = QStringLiteral("Small will be removed permanently.");
    request.cancelTitle = QStringLiteral("Cancel");
    request.confirmTitle = QStringLiteral("Uninstall");
    return request;
}

// Matches the text as the button stores it, so a title containing "&" has to be looked up with the
// ampersand doubled. Returns null when nothing matches.
QPushButton* button(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text)
            return qobject_cast<QPushButton*>(b);
    }
    return nullptr;
}

// Closed boxes that still await deletion are skipped by the visibility test. Null means no
// question is on screen.
QMessageBox* openBox()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

TEST(WindowModalAlert, AnswersOnceWithTheButtonChosenOnTheAnchorsWindow)
{
    struct Case {
        const char* name;
        bool anchored;
        // The window is passed by its owning pointer so that one row can destroy it while the
        // question is open.
        std::function<void(QMessageBox*, std::unique_ptr<QWidget>&)> answer;
        bool confirmed;
    };
    // Only a click on Uninstall answers true. Escape, Return on the default button and the loss of
    // the window all count as declining.
    const Case cases[] = {
        { "confirm", true, [](QMessageBox* box, auto&) { button(box, "Uninstall")->click(); }, true },
        { "cancel", true, [](QMessageBox* box, auto&) { button(box, "Cancel")->click(); }, false },
        { "escape", true, [](QMessageBox* box, auto&) { QTest::keyClick(box, Qt::Key_Escape); }, false },
        { "return takes the default, cancel", true,
            [](QMessageBox* box, auto&) { QTest::keyClick(box, Qt::Key_Return); }, false },
        { "the window goes away", true, [](QMessageBox*, auto& window) { window.reset(); }, false },
        { "no window: confirm", false, [](QMessageBox* box, auto&) { button(box, "Uninstall")->click(); },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<QWidget>();
        // The anchor is a child and not the window itself, so the parent check below shows that
        // the alert climbs to the anchor's window.
        auto* anchor = new QWidget(window.get());
        window->resize(400, 300);
        window->show();

        std::optional<bool> result;
        // The named lambda keeps its reference captures alive across the suspension; they belong
        // to the closure, not to the coroutine frame.
        auto ask = [&]() -> QCoro::Task<> {
            auto asking = WindowModalAlert::confirm(c.anchored ? anchor : nullptr, removalRequest());
            result = co_await std::move(asking);
        };
        // The task runs up to its first suspension inside this call, so the box can be looked up
        // straight away while result is still empty.
        QCoro::Task<> running = ask();
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        // Becomes null when the box is destroyed, which a raw pointer could not show. It also
        // covers the row where the box goes down with its parent window.
        const QPointer<QMessageBox> watched(box);
        EXPECT_EQ(box->parentWidget(), c.anchored ? window.get() : nullptr);
        EXPECT_EQ(box->windowModality(), c.anchored ? Qt::WindowModal : Qt::ApplicationModal);
        EXPECT_EQ(box->text(), "Uninstall this model?");
        EXPECT_EQ(box->informativeText(), "Small will be removed permanently.");
        ASSERT_EQ(box->buttons().size(), 2);
        EXPECT_EQ(box->defaultButton(), button(box, "Cancel"));
        EXPECT_FALSE(result);

        c.answer(box, window);
        // When the window is destroyed no button is ever pressed, yet the awaiting coroutine must
        // still resume, with false.
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.confirmed);
        // Plain event processing can leave deleteLater requests queued, so each poll delivers them
        // explicitly before looking at the pointer.
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        })) << "the box deletes itself";
    }
}

// A request whose confirm is the default: Return chooses it, Escape still
// declines; its information icon is not the warning sign.
TEST(WindowModalAlert, AConfirmDefaultTakesReturnWhileEscapeDeclines)
{
    struct Case {
        const char* name;
        Qt::Key key;
        bool confirmed;
    };
    const Case cases[] = {
        { "return", Qt::Key_Return, true },
        { "escape", Qt::Key_Escape, false },
    };
    // Filled from a first alert with the unchanged base request, then used as the reference for
    // the information icon in both cases.
    QImage warningSign;
    {
        QWidget window;
        window.show();
        // Nothing awaits this task: the box is opened only for its icon and then cancelled, so
        // that the lookups in the loop cannot find it.
        QCoro::Task<bool> asking = WindowModalAlert::confirm(&window, removalRequest());
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        warningSign = box->iconPixmap().toImage();
        button(box, "Cancel")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 300);
        window.show();
        WindowModalAlert::Request request = removalRequest();
        request.icon = QMessageBox::Information;
        request.message = QStringLiteral("Recording saved. Restart now to finish updating?");
        request.confirmTitle = QStringLiteral("Restart & Update");
        request.cancelTitle = QStringLiteral("Later");
        // This swaps what Return means and leaves Escape alone: the two rows expect true for
        // Return and false for Escape.
        request.confirmIsDefault = true;
        std::optional<bool> result;
        auto ask = [&]() -> QCoro::Task<> {
            auto asking = WindowModalAlert::confirm(&window, request);
            result = co_await std::move(asking);
        };
        QCoro::Task<> running = ask();
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        // "Restart & Update" is stored as "Restart && Update", because Qt reads a single ampersand
        // as a mnemonic marker and shows a doubled one as one character.
        EXPECT_EQ(box->defaultButton(), button(box, QStringLiteral("Restart && Update")));
        // A null image would also differ from the warning sign, so the comparison below means
        // something only once an icon is known to exist.
        EXPECT_FALSE(box->iconPixmap().isNull());
        EXPECT_NE(box->iconPixmap().toImage(), warningSign);
        QTest::keyClick(box, c.key);
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.confirmed);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Without a confirm title the alert only informs: one button, and every way
// of closing it answers false.
TEST(WindowModalAlert, WithoutAConfirmTitleOnlyCancelIsOffered)
{
    for (const bool byReturn : { false, true }) {
        SCOPED_TRACE(byReturn ? "return" : "click");
        QWidget window;
        window.resize(400, 300);
        window.show();
        WindowModalAlert::Request request = removalRequest();
        request.message = QStringLiteral("This address names no host.");
        // The empty confirm title is what removes the second button. The one that remains is the
        // cancel button, so even a click on "OK" answers false.
        request.confirmTitle.clear();
        request.cancelTitle = QStringLiteral("OK");
        std::optional<bool> result;
        auto ask = [&]() -> QCoro::Task<> {
            auto asking = WindowModalAlert::confirm(&window, request);
            result = co_await std::move(asking);
        };
        QCoro::Task<> running = ask();
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().front()->text(), "OK");
        if (byReturn)
            QTest::keyClick(box, Qt::Key_Return);
        else
            button(box, "OK")->click();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(*result);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A title with "&" reads as written, without a mnemonic.
TEST(WindowModalAlert, AnAmpersandInAButtonTitleIsShownAsWritten)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    WindowModalAlert::Request request = removalRequest();
    request.confirmTitle = QStringLiteral("Confirm & enable");
    std::optional<bool> result;
    auto ask = [&]() -> QCoro::Task<> {
        auto asking = WindowModalAlert::confirm(&window, request);
        result = co_await std::move(asking);
    };
    QCoro::Task<> running = ask();
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    QPushButton* confirm = button(box, QStringLiteral("Confirm && enable"));
    ASSERT_NE(confirm, nullptr);
    // With a single ampersand the character after it would become a shortcut; the doubled form
    // yields an empty key sequence.
    EXPECT_TRUE(QKeySequence::mnemonic(confirm->text()).isEmpty());
    confirm->click();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The question stands in the alert, never only in a title bar that could
// cut it; the sign is the kit's own drawing and the alert is wide enough for
// the question and both buttons.
TEST(WindowModalAlert, TheQuestionIsTheHeadlineUnderAShortTitleWithTheKitsSign)
{
    // The language and the question change from pass to pass while the button titles stay English,
    // which is why "Cancel" is found in all three.
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        SCOPED_TRACE(toString(language).toStdString());
        QWidget window;
        window.resize(400, 300);
        window.show();
        WindowModalAlert::Request request = removalRequest();
        request.language = language;
        request.message = language == AppLanguage::en ? QStringLiteral("Uninstall this model?")
                                                      : QStringLiteral("卸载这个模型？");
        std::optional<bool> result;
        auto ask = [&]() -> QCoro::Task<> {
            auto asking = WindowModalAlert::confirm(&window, request);
            result = co_await std::move(asking);
        };
        QCoro::Task<> running = ask();
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        // Lets pending show and layout events run before widths are measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Velmora"));
        EXPECT_FALSE(box->iconPixmap().isNull());
        // This is the object name Qt gives the message box's text label. The check after it stops
        // the test if the label is not found under that name.
        auto* headline = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(headline, nullptr);
        // The label must be at least as wide as the whole question on one line; the loop below
        // asks the same of each button and its title.
        EXPECT_GE(headline->width(), headline->fontMetrics().horizontalAdvance(request.message));
        EXPECT_GE(box->width(), 360);
        for (QAbstractButton* b : box->buttons())
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()));
        button(box, "Cancel")->click();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    }
}

TEST(WindowModalAlert, TheSettingsViewAsksThroughItsBinding)
{
    SettingsViewServices services;
    // The second argument is left empty because only the confirmation service is used here, and it
    // must be set even then.
    SettingsWindowBinding::bindModels(services, {});
    ASSERT_TRUE(services.confirmWindowModal);
    QWidget window;
    // A child serves as the anchor again, so the binding has to pass it on for the box to end up
    // on the window.
    auto* anchor = new QWidget(&window);
    window.show();
    SettingsViewServices::ConfirmationAlert alert;
    alert.language = AppLanguage::zhCN;
    alert.message = QStringLiteral("卸载这个模型？");
    alert.informativeText = QStringLiteral("小 将从本机永久移除");
    alert.cancelTitle = QStringLiteral("取消");
    alert.confirmTitle = QStringLiteral("卸载");

    std::optional<bool> result;
    auto ask = [&]() -> QCoro::Task<> {
        auto asking = services.confirmWindowModal(anchor, alert);
        result = co_await std::move(asking);
    };
    QCoro::Task<> running = ask();
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->text(), alert.message);
    EXPECT_EQ(box->informativeText(), alert.informativeText);
    // Both titles come from the alert, so finding this button shows that the confirm title was
    // carried over, and the true answer shows that the result comes back.
    button(box, QStringLiteral("卸载"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
}

} // namespace
} // namespace velmora
