#pragma once

// The port a domain server on this machine publishes: a POSIX shared-memory object per user,
// "/<key>.<uid>", whose first two bytes hold the port in the machine's byte order.

#include <QtCore/QString>

// The object's name for this user.
QString localServerPortSegmentName(const QString& key);
// Reads the port; false with a reason when the object is missing, short, or owned by another user.
bool readLocalServerPortSegment(const QString& key, quint16& port, QString& error);
// Publishes the port (mode 0600); for tests and a local server.
bool writeLocalServerPortSegment(const QString& key, quint16 port);
void removeLocalServerPortSegment(const QString& key);
