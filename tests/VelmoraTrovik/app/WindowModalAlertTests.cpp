#include "VelmoraTrovik/app/WindowModalAlert.h"

#include "VelmoraTrovik/app/SettingsWindowBinding.h"

#include "support/WaitUntil.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora {
namespace {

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

QPushButton* button(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text)
            return qobject_cast<QPushButton*>(b);
    }
    return nullptr;
}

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
        std::function<void(QMessageBox*, std::unique_ptr<QWidget>&)> answer;
        bool confirmed;
    };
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
        auto* anchor = new QWidget(window.get());
        window->resize(400, 300);
        window->show();

        std::optional<bool> result;
        auto ask = [&]() -> QCoro::Task<> {
            auto asking = WindowModalAlert::confirm(c.anchored ? anchor : nullptr, removalRequest());
            result = co_await std::move(asking);
        };
        QCoro::Task<> running = ask();
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        const QPointer<QMessageBox> watched(box);
        EXPECT_EQ(box->parentWidget(), c.anchored ? window.get() : nullptr);
        EXPECT_EQ(box->windowModality(), c.anchored ? Qt::WindowModal : Qt::ApplicationModal);
        EXPECT_EQ(box->text(), "Uninstall this model?");
        EXPECT_EQ(box->informativeText(), "Small will be removed permanently.");
        ASSERT_EQ(box->buttons().size(), 2);
        EXPECT_EQ(box->defaultButton(), button(box, "Cancel"));
        EXPECT_FALSE(result);

        c.answer(box, window);
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.confirmed);
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        })) << "the box deletes itself";
    }
}

TEST(WindowModalAlert, TheSettingsViewAsksThroughItsBinding)
{
    SettingsViewServices services;
    SettingsWindowBinding::bindModels(services, {});
    ASSERT_TRUE(services.confirmWindowModal);
    QWidget window;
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
    button(box, QStringLiteral("卸载"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
}

} // namespace
} // namespace velmora
