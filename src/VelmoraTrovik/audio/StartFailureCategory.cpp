#include "VelmoraTrovik/audio/StartFailureCategory.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include <array>
#include <initializer_list>

namespace velmora::StartFailureCategories {

namespace {

struct Rule {
    StartFailureCategory category;
    std::initializer_list<const char16_t*> tokens;
};

} // namespace

StartFailureCategory classifyDetail(const QString& detail)
{
    static const std::array<Rule, 6> rules{{
        {StartFailureCategory::permission, {u"权限", u"permission", u"not granted"}},
        {StartFailureCategory::noDevice, {u"未检测", u"no device", u"no input", u"absent"}},
        {StartFailureCategory::formatUnreadable, {u"0 hz", u"0hz", u"format", u"格式", u"0 channel", u"0ch"}},
        {StartFailureCategory::invalidElement, {u"invalidelement"}},
        {StartFailureCategory::cannotDoInCurrentContext, {u"cannotdoincurrentcontext", u"what", u"avfaudio"}},
        {StartFailureCategory::timeoutWaiting, {u"超时", u"timeout", u"会议软件"}},
    }};
    const QString text = detail.toLower();
    for (const Rule& rule : rules)
        for (const char16_t* token : rule.tokens)
            if (text.contains(QString::fromUtf16(token)))
                return rule.category;
    return StartFailureCategory::unknownHardware;
}

StartFailureCategory classify(const Error& error)
{
    if (const TrovikError* trovik = error.as<TrovikError>()) {
        switch (trovik->kind) {
        case TrovikError::Kind::audioSessionFailed:
            return classifyDetail(trovik->text);
        case TrovikError::Kind::speechRecognizerNotAuthorized:
            return StartFailureCategory::permission;
        default:
            return StartFailureCategory::unknownHardware;
        }
    }
    return classifyDetail(error.message(AppLanguage::en));
}

QString userMessage(StartFailureCategory category, AppLanguage language)
{
    auto pick = [language](const char16_t* zhCN, const char16_t* zhTW, const char16_t* en) {
        switch (language) {
        case AppLanguage::zhCN:
            return QString::fromUtf16(zhCN);
        case AppLanguage::zhTW:
            return QString::fromUtf16(zhTW);
        case AppLanguage::en:
            return QString::fromUtf16(en);
        }
        return QString::fromUtf16(en);
    };
    switch (category) {
    case StartFailureCategory::invalidElement:
        return pick(u"麦克风通道暂时不可用，请检查输入设备后重试", u"麥克風通道暫時不可用，請檢查輸入裝置後重試",
                    u"Mic channel unavailable \u2014 check input device and retry");
    case StartFailureCategory::cannotDoInCurrentContext:
        return pick(u"系统音频忙或设备切换中，请稍后重试", u"系統音訊忙或裝置切換中，請稍後重試",
                    u"System audio busy or device switching \u2014 try again shortly");
    case StartFailureCategory::formatUnreadable:
        return pick(u"无法读取麦克风格式，请检查输入设备后重试", u"無法讀取麥克風格式，請檢查輸入裝置後重試",
                    u"Can't read mic format \u2014 check input device and retry");
    case StartFailureCategory::noDevice:
        return pick(u"未检测到可用麦克风，请连接设备后重试", u"未偵測到可用麥克風，請連接裝置後重試",
                    u"No microphone detected \u2014 connect a device and retry");
    case StartFailureCategory::permission:
        return pick(u"麦克风权限未授予，请在系统设置中开启", u"麥克風權限未授予，請在系統設定中開啟",
                    u"Microphone permission not granted \u2014 enable it in the system settings");
    case StartFailureCategory::timeoutWaiting:
        return pick(u"麦克风长时间未能恢复。如有会议软件在通话，结束后重试",
                    u"麥克風長時間未能恢復。如有會議軟體在通話，結束後重試",
                    u"Mic didn't recover in time. If a call app is active, end it and retry");
    case StartFailureCategory::unknownHardware:
        return pick(u"麦克风未能启动，请检查输入设备后重试", u"麥克風未能啟動，請檢查輸入裝置後重試",
                    u"Microphone failed to start \u2014 check input device and retry");
    }
    return {};
}

} // namespace velmora::StartFailureCategories
