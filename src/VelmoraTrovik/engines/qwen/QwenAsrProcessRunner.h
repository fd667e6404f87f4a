#pragma once

#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

class CancellationToken;

// How QwenAsrService runs its one-shot child (QwenAsrService::ProcessRunner):
// runs `binary` with `arguments` and gives its standard output; nothing when
// `cancel` stopped it; an error (QwenAsrProcessRunError::timedOut for the
// time-out) when it failed.
using QwenAsrProcessRunner = std::function<QCoro::Task<Result<std::optional<QString>>>(
    QString binary, QStringList arguments, CancellationToken cancel)>;

} // namespace velmora
