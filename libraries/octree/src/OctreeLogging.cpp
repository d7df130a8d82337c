// The octree library's logging category and repeated messages.
#include "OctreeLogging.h"

#include <LogHandler.h>

Q_LOGGING_CATEGORY(octree, "zorb.octree")

namespace octree_logging {

int newRepeatedMessageId() {
    return LogHandler::instance().newRepeatedMessageId();
}

void printRepeated(int messageId, QtMsgType type, const char* file, int line, const char* function,
                   const QString& message) {
    if (!octree().isEnabled(type)) {
        return;
    }
    QMessageLogContext context(file, line, function, octree().categoryName());
    LogHandler::instance().printRepeatedMessage(messageId, type, context, message);
}

} // namespace octree_logging
