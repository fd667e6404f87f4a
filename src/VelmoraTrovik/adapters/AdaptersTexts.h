#pragma once

#include <QString>

// The texts the platform bindings put into the errors they report. The
// microphone's failure details are written in Simplified Chinese in every
// interface language (the error's own description frames them), so they take
// no language.
namespace velmora::AdaptersTexts {

// The detail of a microphone that could not be prepared, then `cause`.
inline QString microphonePrepareFailed(const QString& cause)
{
    return QStringLiteral("麦克风准备失败：") + cause;
}
// The detail of a microphone whose capture could not start, then `cause`.
inline QString microphoneStartFailed(const QString& cause)
{
    return QStringLiteral("麦克风启动失败：") + cause;
}

} // namespace velmora::AdaptersTexts
