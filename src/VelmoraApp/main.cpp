#include <QApplication>

// The application shell is not wired yet: start the event loop's owner and
// leave cleanly.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    return 0;
}
