// Configuration tree of jobs: lookup, JSON, presets and re-application.

#include "JobConfig.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include "JSONHelpers.h"
#include "Task.h"
#include "ThreadHelpers.h"

namespace task {

JobConfig::~JobConfig() = default;

void JobConfig::setEnabled(bool enable) {
    if (_isEnabled != enable) {
        _isEnabled = enable;
        Q_EMIT dirtyEnabled();
    }
}

void JobConfig::setBranch(int index) {
    const auto low = uint8_t(index & 0xFF);
    if (_branch != low) {
        _branch = low;
        Q_EMIT dirtyEnabled();
    }
}

void JobConfig::setCPURunTime(double ms) {
    _msCPURunTime = ms;
    Q_EMIT newStats();
}

JobConfig* JobConfig::getConfig(const std::string& path) {
    const auto pieces = QString::fromStdString(path).split('.', Qt::SkipEmptyParts);
    JobConfig* current = this;
    for (const auto& piece : pieces) {
        current = current->findChild<JobConfig*>(piece, Qt::FindChildrenRecursively);
        if (!current) {
            return nullptr;
        }
    }
    return current;
}

void JobConfig::setPresets(const QJsonObject& object) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto child = findChild<JobConfig*>(it.key(), Qt::FindDirectChildrenOnly);
        if (child) {
            child->setPresets(it.value().toObject());
        }
    }
}

void JobConfig::connectChildConfig(QObject* parent, std::shared_ptr<JobConfig> child, const std::string& name) {
    child->setParent(parent);
    child->setObjectName(QString::fromStdString(name));
    QObject::connect(child.get(), SIGNAL(loaded()), parent, SLOT(refresh()));
    if (child->metaObject()->indexOfSignal("dirty()") >= 0) {
        QObject::connect(child.get(), SIGNAL(dirty()), parent, SLOT(refresh()));
        QObject::connect(child.get(), SIGNAL(dirtyEnabled()), parent, SLOT(refresh()));
    }
}

void JobConfig::connectChildConfigs(QObject* parent, std::shared_ptr<JobConfig> subTask) {
    if (!subTask) {
        return;
    }
    for (auto* child : subTask->findChildren<JobConfig*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->setParent(parent);
        QObject::connect(child, SIGNAL(loaded()), parent, SLOT(refresh()));
        if (child->metaObject()->indexOfSignal("dirty()") >= 0) {
            QObject::connect(child, SIGNAL(dirty()), parent, SLOT(refresh()));
            QObject::connect(child, SIGNAL(dirtyEnabled()), parent, SLOT(refresh()));
        }
    }
}

QString JobConfig::toJSON() {
    return QString::fromUtf8(QJsonDocument(objectToJson(this).toObject()).toJson(QJsonDocument::Compact));
}

void JobConfig::load(const QVariantMap& map) {
    load(QJsonObject::fromVariantMap(map));
}

void JobConfig::load(const QJsonObject& object) {
    {
        auto lock = lockValues();
        objectFromJson(object, this);
    }
    Q_EMIT loaded();
}

QObjectList JobConfig::getSubConfigs() const {
    QObjectList result;
    for (auto* child : findChildren<JobConfig*>(QRegularExpression(".*"), Qt::FindDirectChildrenOnly)) {
        result.push_back(child);
    }
    return result;
}

QObject* JobConfig::getSubConfig(int i) const {
    const auto subs = getSubConfigs();
    return (i < 0 || i >= subs.size()) ? nullptr : subs[i];
}

void JobConfig::refresh() {
    if (QThread::currentThread() != thread()) {
        blockingInvokeMethod("task::JobConfig::refresh", this, "refresh", QGenericReturnArgument());
        return;
    }
    if (_jobConcept) {
        _jobConcept->applyConfiguration();
    }
}

} // namespace task
