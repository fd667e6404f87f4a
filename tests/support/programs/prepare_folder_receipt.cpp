// Writes the deletion receipt of a record folder and dies at once, as a
// process killed right after it prepared the deletion would.
// Usage: prepare_folder_receipt ROOT SOURCE DESTINATION RECOVERY_DIRECTORY
// Prints the receipt's path before it dies; exits 2 when the receipt could
// not be written.

#include "VelmoraTrovik/records/bridge/LongSessionFolderDeletionRecovery.h"

#include <QString>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: prepare_folder_receipt ROOT SOURCE DESTINATION RECOVERY_DIRECTORY\n");
        return 64;
    }
    const auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
    const auto pending = velmora::LongSessionFolderDeletionRecovery::prepare(arg(1), arg(2), arg(3), arg(4));
    if (!pending) {
        std::fprintf(stderr, "prepare failed: %d\n", pending.error().code());
        return 2;
    }
    std::printf("%s\n", pending->url.toLocal8Bit().constData());
    std::fflush(stdout);
    std::raise(SIGKILL);
    return 1;
}
