#pragma once

// The base of a process serving an assignment: it keeps checking in with the domain server and
// gives the assignment up when the domain stops answering or its settings can't be had.

#include <functional>

#include <QtCore/QObject>

class ThreadedAssignment : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_SILENT_DOMAIN_SERVER_CHECK_INS = 5;

    // The check-in the node list sends; the registry's node list unless a test gives another.
    explicit ThreadedAssignment(std::function<void()> sendCheckIn = nullptr);
    int queuedCheckInCount() const { return _numQueuedCheckIns; }

Q_SIGNALS:
    void finished();

public Q_SLOTS:
    virtual void run() = 0;
    virtual void stop() = 0;
    virtual void sendStatsPacket() {}
    void clearQueuedCheckIns() { _numQueuedCheckIns = 0; }
    void domainSettingsRequestFailed();
    void checkInWithDomainServerOrExit();

private:
    std::function<void()> _sendCheckIn;
    int _numQueuedCheckIns{0};
};
