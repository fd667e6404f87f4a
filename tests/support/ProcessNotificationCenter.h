#pragma once

#include "VelmoraBase/notifications/NotificationCenter.h"

namespace velmora::test {

// A notification center set as the process's center while this object lives,
// as the application sets its own at start-up: code that posts through
// NotificationCenter::shared() (the settings) reaches `center`.
struct ProcessNotificationCenter {
    ProcessNotificationCenter() { NotificationCenter::setShared(&center); }
    ~ProcessNotificationCenter() { NotificationCenter::setShared(nullptr); }
    ProcessNotificationCenter(const ProcessNotificationCenter&) = delete;
    ProcessNotificationCenter& operator=(const ProcessNotificationCenter&) = delete;

    NotificationCenter center;
};

} // namespace velmora::test
