#pragma once

// Crash reporting: settings, annotations attached to every report, and the in-process reporter
// that writes a text report (signal, backtrace, annotations) into the report folder. Nothing is
// ever uploaded.

#include <atomic>
#include <string>
#include <unordered_map>

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>

class QCoreApplication;
class QTimer;

class CrashHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int ANNOTATION_ENTRIES = 64;
    static constexpr int ANNOTATION_FIELD_BYTES = 256;

    static CrashHandler& getInstance();

    // The report folder, "crashpad-db" in the application-local data folder.
    static QString databasePath();
    // The reports written and not yet uploaded.
    static QStringList pendingReports();
    // What the dictionary holds for the key, or an empty string.
    static std::string annotationValue(const std::string& key);

    QString getPath() const { return _path; }
    QString getUrl() const { return _url; }
    QString getToken() const { return _token; }

public Q_SLOTS:
    void setPath(const QString& path);
    void setUrl(const QString& url);
    void setToken(const QString& token);
    bool start();
    void startMonitor(QCoreApplication* app);
    bool isStarted() const { return _started; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled);
    void setAnnotation(std::string key, const char* value);
    void setAnnotation(std::string key, QString value);
    void setAnnotation(std::string key, std::string value);

Q_SIGNALS:
    void enabledChanged(bool enabled);

private:
    CrashHandler() = default;
    void reinstallHandlers();

    std::atomic<bool> _started{false};
    std::atomic<bool> _enabled{false};
    std::unordered_map<std::string, std::string> _pendingAnnotations;
    QMutex _pendingAnnotationsLock;
    QString _path;
    QString _url;
    QString _token;
    QTimer* _monitorTimer{nullptr};
};
