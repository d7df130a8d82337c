#pragma once

// What the rest of the program sees of the process's logger, found through an application property.

#include <QtCore/QObject>
#include <QtCore/QString>

class AbstractLoggerInterface : public QObject {
    Q_OBJECT
public:
    static AbstractLoggerInterface* get();

    explicit AbstractLoggerInterface(QObject* parent = nullptr);
    ~AbstractLoggerInterface() override;

    bool showSourceDebugging() const { return _showSourceDebugging; }
    void setShowSourceDebugging(bool value) { _showSourceDebugging = value; }
    bool extraDebugging() const { return _extraDebugging; }
    void setExtraDebugging(bool value) { _extraDebugging = value; }
    bool debugPrint() const { return _debugPrint; }
    void setDebugPrint(bool value) { _debugPrint = value; }
    bool infoPrint() const { return _infoPrint; }
    void setInfoPrint(bool value) { _infoPrint = value; }
    bool criticalPrint() const { return _criticalPrint; }
    void setCriticalPrint(bool value) { _criticalPrint = value; }
    bool warningPrint() const { return _warningPrint; }
    void setWarningPrint(bool value) { _warningPrint = value; }
    bool suppressPrint() const { return _suppressPrint; }
    void setSuppressPrint(bool value) { _suppressPrint = value; }
    bool fatalPrint() const { return _fatalPrint; }
    void setFatalPrint(bool value) { _fatalPrint = value; }
    bool unknownPrint() const { return _unknownPrint; }
    void setUnknownPrint(bool value) { _unknownPrint = value; }

    virtual void addMessage(const QString& line) = 0;
    virtual QString getLogData(qint64 maxSize = 0) = 0;
    virtual void showLogInFileBrowser() = 0;
    virtual void sync() {}

signals:
    void logReceived(QString message);

private:
    bool _showSourceDebugging{false};
    bool _extraDebugging{false};
    bool _debugPrint{true};
    bool _infoPrint{true};
    bool _criticalPrint{true};
    bool _warningPrint{true};
    bool _suppressPrint{true};
    bool _fatalPrint{true};
    bool _unknownPrint{true};
};
