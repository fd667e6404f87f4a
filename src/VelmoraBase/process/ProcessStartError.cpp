#include "VelmoraBase/process/ProcessStartError.h"

#include <cstring>

namespace velmora {

QString errorDomain(const ProcessStartError&)
{
    return QStringLiteral("Velmora.Process");
}

int errorCode(const ProcessStartError& error)
{
    return static_cast<int>(error.kind) + 1;
}

QString errorMessage(const ProcessStartError& error, AppLanguage language)
{
    using Kind = ProcessStartError::Kind;
    const auto pick = [language](const char16_t* zhCN, const char16_t* zhTW, const char16_t* en) {
        switch (language) {
        case AppLanguage::zhCN:
            return QString::fromUtf16(zhCN);
        case AppLanguage::zhTW:
            return QString::fromUtf16(zhTW);
        case AppLanguage::en:
            break;
        }
        return QString::fromUtf16(en);
    };
    switch (error.kind) {
    case Kind::programNotFound:
        return pick(u"找不到程序“%1”。", u"找不到程式「%1」。", u"The program “%1” could not be found.")
            .arg(error.path);
    case Kind::programNotExecutable:
        return pick(u"程序“%1”无法执行。", u"程式「%1」無法執行。", u"The program “%1” cannot be run.")
            .arg(error.path);
    case Kind::workingDirectoryMissing:
        return pick(u"工作文件夹“%1”不存在。", u"工作資料夾「%1」不存在。",
            u"The working folder “%1” does not exist.")
            .arg(error.path);
    case Kind::systemFailure:
        break;
    }
    return pick(u"系统无法启动程序“%1”（%2）。", u"系統無法啟動程式「%1」（%2）。",
        u"The system could not start the program “%1” (%2).")
        .arg(error.path, QString::fromLocal8Bit(std::strerror(error.systemError)));
}

} // namespace velmora
