#pragma once

// The configuration of a job: a Qt object named after its job, a child of its task's configuration,
// reachable by dotted path from scripts and UI, with the job's run time and its on/off switch.

#include <memory>
#include <mutex>
#include <string>

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

namespace task {

class JobConcept;

class JobConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(double cpuRunTime READ getCPURunTime NOTIFY newStats)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY dirtyEnabled)
    Q_PROPERTY(int branch READ getBranch WRITE setBranch NOTIFY dirtyEnabled)

public:
    using Persistent = JobConfig;

    JobConfig() = default;
    explicit JobConfig(bool enabled) : _isEnabled(enabled) {}
    ~JobConfig() override;

    bool isEnabled() const { return _isEnabled; }
    void setEnabled(bool enable);
    int getBranch() const { return _branch; }
    void setBranch(int index);

    double getCPURunTime() const { return _msCPURunTime; }
    void setCPURunTime(double ms);

    // Sub-configuration by dot-separated path: empty pieces are skipped, each piece is searched among
    // all descendants. Null when a piece is missing.
    JobConfig* getConfig(const std::string& path);
    JobConfig* getConfig(const char* path) { return getConfig(std::string(path)); }
    template <class T>
    T* getConfig(const std::string& path) {
        return qobject_cast<T*>(getConfig(path));
    }

    virtual void setPresets(const QJsonObject& object);

    static void connectChildConfig(QObject* parent, std::shared_ptr<JobConfig> child, const std::string& name);
    static void connectChildConfigs(QObject* parent, std::shared_ptr<JobConfig> subTask);

    void setJobConcept(JobConcept* concept) { _jobConcept = concept; }
    void setIsTask(bool isTask) { _isTask = isTask; }
    void setIsSwitch(bool isSwitch) { _isSwitch = isSwitch; }

    // Held while several values change together, and by the engine thread while it hands the
    // configuration to the worker, so the worker never sees half of an edit.
    std::unique_lock<std::recursive_mutex> lockValues() const {
        return std::unique_lock<std::recursive_mutex>(_valuesMutex);
    }

    Q_INVOKABLE QString toJSON();
    Q_INVOKABLE void load(const QVariantMap& map);
    Q_INVOKABLE QObject* getConfig(const QString& name) { return getConfig(name.toStdString()); }
    Q_INVOKABLE bool isTask() const { return _isTask; }
    Q_INVOKABLE bool isSwitch() const { return _isSwitch; }
    Q_INVOKABLE QObjectList getSubConfigs() const;
    Q_INVOKABLE int getNumSubs() const { return getSubConfigs().size(); }
    Q_INVOKABLE QObject* getSubConfig(int i) const;

public Q_SLOTS:
    void load(const QJsonObject& object);
    void refresh();

Q_SIGNALS:
    void loaded();
    void newStats();
    void dirtyEnabled();

private:
    double _msCPURunTime{0.0};
    bool _isEnabled{true};
    uint8_t _branch{0};
    bool _isTask{false};
    bool _isSwitch{false};
    JobConcept* _jobConcept{nullptr};
    mutable std::recursive_mutex _valuesMutex;
};

using QConfigPointer = std::shared_ptr<JobConfig>;

// A configuration that keeps the engine configuration file's entries for it as named presets.
template <class C>
class PersistentConfig : public C {
public:
    using C::C;

    void setPresets(const QJsonObject& object) override { _presets = object; }
    const QJsonObject& getPresets() const { return _presets; }
    QStringList getPresetList() const { return _presets.keys(); }
    // Loads the preset of that name; false when there is none.
    bool loadPreset(const QString& name) {
        const auto value = _presets.value(name);
        if (!value.isObject()) {
            return false;
        }
        this->load(value.toObject());
        return true;
    }

private:
    QJsonObject _presets;
};

} // namespace task
