#pragma once

#include <QString>

#include <functional>

namespace velmora {

// Shows a folder in the user's file manager: the desktop's
// org.freedesktop.FileManager1 service selects it in its parent, and
// without that service xdg-open opens the folder itself. Never waits for
// the file manager. Any thread.
class FileManagerReveal {
public:
    static void reveal(const QString& folder);
    // reveal, as the archive's operation.
    static std::function<void(const QString& folder)> operation();
};

} // namespace velmora
