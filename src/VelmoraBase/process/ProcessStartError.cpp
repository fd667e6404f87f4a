/*
 * Turns a start error into a domain, a numeric code and a message in the given language; each
 * message names the error's path, and the one for a system failure adds the errno's text.
 */
#include "VelmoraBase/process/ProcessStartError.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

#include <cstring>

namespace velmora {

QString errorDomain(const ProcessStartError&)
{
    return QStringLiteral("Velmora.Process");
}

int errorCode(const ProcessStartError& error)
{
    // Codes follow the order of the kinds, from 1 for programNotFound to 4 for systemFailure, so
    // reordering them changes the codes.
    return static_cast<int>(error.kind) + 1;
}

QString errorMessage(const ProcessStartError& error, AppLanguage language)
{
    using Kind = ProcessStartError::Kind;
    switch (error.kind) {
    case Kind::programNotFound:
        return localizedLiteral(
            language, "找不到程序“%1”。", "找不到程式「%1」。", "The program “%1” could not be found.")
            .arg(error.path);
    case Kind::programNotExecutable:
        return localizedLiteral(
            language, "程序“%1”无法执行。", "程式「%1」無法執行。", "The program “%1” cannot be run.")
            .arg(error.path);
    case Kind::workingDirectoryMissing:
        return localizedLiteral(language, "工作文件夹“%1”不存在。", "工作資料夾「%1」不存在。",
            "The working folder “%1” does not exist.")
            .arg(error.path);
    case Kind::systemFailure:
        break;
    }
    // Both values go into one arg() call, so a "%2" within the path is not taken for a
    // placeholder.
    return localizedLiteral(language, "系统无法启动程序“%1”（%2）。", "系統無法啟動程式「%1」（%2）。",
        "The system could not start the program “%1” (%2).")
        .arg(error.path, QString::fromLocal8Bit(std::strerror(error.systemError)));
}

} // namespace velmora
