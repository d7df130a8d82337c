// Check-ins of an assignment and the two ways it gives up.

#include "ThreadedAssignment.h"

#include "DependencyManager.h"
#include "NetworkLogging.h"
#include "NodeList.h"

ThreadedAssignment::ThreadedAssignment(std::function<void()> sendCheckIn) : _sendCheckIn(std::move(sendCheckIn)) {
    if (!_sendCheckIn) {
        _sendCheckIn = [] {
            if (auto nodeList = DependencyManager::get<NodeList>()) {
                nodeList->sendDomainServerCheckIn();
            }
        };
    }
}

void ThreadedAssignment::domainSettingsRequestFailed() {
    qCDebug(networking) << "Failed to retreive settings object from keephall. Bailing on assignment.";
    stop();
}

void ThreadedAssignment::checkInWithDomainServerOrExit() {
    if (_numQueuedCheckIns > MAX_SILENT_DOMAIN_SERVER_CHECK_INS - 1) {
        qCDebug(networking) << "At least" << MAX_SILENT_DOMAIN_SERVER_CHECK_INS
                            << "have been queued without a response from keephall"
                            << "Stopping the current assignment";
        stop();
        return;
    }
    _sendCheckIn();
    ++_numQueuedCheckIns;
    if (_numQueuedCheckIns > 1) {
        qCDebug(networking) << "Number of queued checkins = " << _numQueuedCheckIns;
    }
}
