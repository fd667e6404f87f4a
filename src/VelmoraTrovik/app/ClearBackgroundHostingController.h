#pragma once

#include <QPointer>
#include <QWidget>

namespace velmora {

// Hosts one content widget edge to edge. With `appliesClearBackground` the
// host and the content's root draw no background of their own, so the
// surface behind them (the window's glass or page) is the only one seen. The
// clearing runs again each time the host is shown, because a style or
// palette change may have turned a background back on.
//
// With `followsContentSize` false the content's size hints never reach the
// window: the window's owner alone decides its size.
class ClearBackgroundHostingController : public QWidget {
    Q_OBJECT

public:
    explicit ClearBackgroundHostingController(QWidget* content, QWidget* parent = nullptr);
    ~ClearBackgroundHostingController() override;

    QWidget* content() const { return m_content; }

    bool appliesClearBackground() const { return m_appliesClearBackground; }
    void setAppliesClearBackground(bool value);

    bool followsContentSize() const { return m_followsContentSize; }
    void setFollowsContentSize(bool value);

    void clearChrome();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QWidget> m_content;
    bool m_appliesClearBackground = true;
    bool m_followsContentSize = true;
};

} // namespace velmora
