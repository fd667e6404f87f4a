#pragma once

#include <QString>

namespace velmora::test {

// A loopback port for a server a test starts, held for this test process
// against every other one of the machine that asks here (whisper-server and
// its stand-in share ports by design, so two tests that drew the same free
// port would answer each other's requests). It lies below the range the
// system draws client and port-0 ports from, and nothing listens on it now.
quint16 reservedLoopbackPort();

// Where the reservations are noted, one locked file a port.
QString loopbackPortReservationFile(quint16 port);

} // namespace velmora::test
