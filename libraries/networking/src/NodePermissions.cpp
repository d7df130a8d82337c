// The permission flag word and its stream form (one signed 32-bit integer).

#include "NodePermissions.h"

#include <QtCore/QDataStream>

NodePermissions::NodePermissions() : _id(QUuid::createUuid().toString()) {}

void NodePermissions::set(Permission permission, bool on) {
    if (on) {
        _permissions |= uint32_t(permission);
    } else {
        _permissions &= ~uint32_t(permission);
    }
}

QDataStream& operator<<(QDataStream& out, const NodePermissions& permissions) {
    return out << qint32(permissions._permissions);
}

QDataStream& operator>>(QDataStream& in, NodePermissions& permissions) {
    qint32 flags = 0;
    in >> flags;
    if (in.status() == QDataStream::Ok) {
        permissions._permissions = uint32_t(flags);
    }
    return in;
}
