#pragma once

// Socket options Qt does not reach, behind one call each; the only file with system socket calls.

#include <QtCore/QtGlobal>

namespace udt {

// Lets the system fragment outgoing datagrams instead of refusing them (no path-MTU "don't
// fragment" bit). False with the system's error code when the option could not be set.
bool allowFragmentation(qintptr descriptor, int* errorCode);

// The last socket error of the calling thread.
int lastSocketErrorCode();

} // namespace udt
