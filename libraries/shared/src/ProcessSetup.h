#pragma once

// The process's identity and its start-up description of the machine.

#include <QtCore/QString>

// Runs before the application object exists: environment, application identity, the hand-over of
// process-wide named values to the application object, and the log handler.
void setupApplication(const QString& applicationName);

// "Corvalen Interface - " and the user's name: one running program per user.
QString singleInstanceKey();

// Build, operating system, processor, memory, processor features and environment, once at start.
void logSystemInformation();
