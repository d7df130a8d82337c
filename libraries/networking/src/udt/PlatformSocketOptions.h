#pragma once

// Socket options Qt does not reach, behind one call each; the only file with system socket calls.

#include <QtCore/QtGlobal>

namespace udt {

// Lets the system fragment outgoing datagrams instead of refusing them (no path-MTU "don't
// fragment" bit). False with the system's error code when the option could not be set.
bool allowFragmentation(qintptr descriptor, int* errorCode);

// Sends one datagram to an IPv4 address straight through the descriptor, so a write from any
// thread touches no socket object state; -1 with the error in lastSocketErrorCode on failure.
qint64 sendDatagramIPv4(qintptr descriptor, const char* data, qint64 size, quint32 address, quint16 port);

// The last socket error of the calling thread.
int lastSocketErrorCode();

} // namespace udt
