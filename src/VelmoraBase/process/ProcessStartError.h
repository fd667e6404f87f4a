#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// Why a child could not be started.
struct ProcessStartError {
    enum class Kind {
        programNotFound,
        programNotExecutable,
        workingDirectoryMissing,
        // The system refused (out of processes or descriptors, ...);
        // `systemError` holds the errno.
        systemFailure,
    };

    Kind kind = Kind::systemFailure;
    // The program, or the working directory, the message names.
    QString path;
    int systemError = 0;

    bool operator==(const ProcessStartError&) const = default;
};

QString errorDomain(const ProcessStartError& error);
int errorCode(const ProcessStartError& error);
QString errorMessage(const ProcessStartError& error, AppLanguage language);

} // namespace velmora
