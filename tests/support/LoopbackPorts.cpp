#include "support/LoopbackPorts.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {

namespace {

constexpr int kLowestPort = 20000;
constexpr int kDraws = 500;
// Shared by every test process of the machine, whatever its temporary folder.
constexpr char kReservations[] = "/tmp/velmora-test-ports";

// The first port the system may give a client connection or a bind to port 0.
int ephemeralStart()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int first = range.readAll().simplified().split(' ').value(0).toInt(&ok);
        if (ok && first > kLowestPort + 100)
            return first;
    }
    return 32768;
}

} // namespace

QString loopbackPortReservationFile(quint16 port)
{
    return QStringLiteral("%1/%2.lock").arg(QLatin1String(kReservations)).arg(port);
}

quint16 reservedLoopbackPort()
{
    static std::mutex mutex;
    // Held open until the process ends: its lock is the reservation. Not
    // handed to children, which would keep it past this process.
    static std::vector<int> held;
    const std::lock_guard lock(mutex);
    // Open to every account: a test may run as one without root's rights.
    if (::mkdir(kReservations, 01777) == 0)
        ::chmod(kReservations, 01777);
    const int end = ephemeralStart();
    for (int draw = 0; draw < kDraws; ++draw) {
        const auto port = quint16(QRandomGenerator::global()->bounded(kLowestPort, end));
        const QByteArray path = QFile::encodeName(loopbackPortReservationFile(port));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        (void)::fchmod(fd, 0666);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, port)) {
            ::close(fd);
            continue;
        }
        held.push_back(fd);
        return port;
    }
    ADD_FAILURE() << "no loopback port could be reserved";
    return 0;
}

} // namespace velmora::test
