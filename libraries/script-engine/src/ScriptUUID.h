#pragma once

// The "Uuid" global: parsing, printing, comparing and making identifiers for scripts.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include "Scriptable.h"

class ScriptUUID : public QObject, protected Scriptable {
    Q_OBJECT
    Q_PROPERTY(QString NONE READ getNullUuid CONSTANT)

public:
    explicit ScriptUUID(QObject* parent = nullptr) : QObject(parent) {}

public Q_SLOTS:
    QUuid fromString(const QString& string) const { return QUuid(string); }
    QString toString(const QUuid& id) const { return id.toString(); }
    QUuid generate() const { return QUuid::createUuid(); }
    bool isEqual(const QUuid& idA, const QUuid& idB) const { return idA == idB; }
    bool isNull(const QUuid& id) const { return id.isNull(); }
    void print(const QString& label, const QUuid& id) const;
    QString getNullUuid() const { return _none; }

private:
    const QString _none{QUuid().toString()};
};
