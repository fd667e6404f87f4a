#include "VelmoraTrovik/app/TrovikApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    // The application lives in the tray; closing its last window does not
    // end it.
    QApplication::setQuitOnLastWindowClosed(false);

    velmora::TrovikApp::Options options;
    options.arguments = QApplication::arguments();
    velmora::TrovikApp trovik(std::move(options));
    return QApplication::exec();
}
