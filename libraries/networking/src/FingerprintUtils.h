#pragma once

// A stable identifier of this computer: a salted, iterated Keccak-256 of the system's machine ID.

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace FingerprintUtils {

// Computed once per process; without a machine ID, a random one kept in the settings.
QUuid getMachineFingerprint();
// The fingerprint text with braces, or the null UUID's text when no machine ID can be read.
QString computeMachineFingerprintText();
// The hashing alone, for a given machine ID.
QString fingerprintTextForMachineID(const QByteArray& machineID);
// The first readable, non-empty file of the list, trimmed; empty when none.
QByteArray readMachineID(const QStringList& paths = {QStringLiteral("/etc/machine-id"),
                                                     QStringLiteral("/var/lib/dbus/machine-id")});

} // namespace FingerprintUtils
