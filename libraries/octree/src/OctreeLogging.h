#pragma once

// The octree library's logging category, and the repeated-message form its walks and readers use:
// the first occurrence of a site's message is printed, later ones are counted and summarised.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(octree)

namespace octree_logging {
// Prints through the repeated-message facility when the category shows messages of this type.
void printRepeated(int messageId, QtMsgType type, const char* file, int line, const char* function,
                   const QString& message);
int newRepeatedMessageId();
} // namespace octree_logging

// One id per logging site, made on first use.
#define OCTREE_REPEATED(type, message)                                                                                 \
    do {                                                                                                               \
        static const int octreeRepeatedMessageId = octree_logging::newRepeatedMessageId();                             \
        octree_logging::printRepeated(octreeRepeatedMessageId, type, __FILE__, __LINE__, Q_FUNC_INFO, (message));      \
    } while (false)
