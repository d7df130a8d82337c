#pragma once

// Logging categories of the audio library: processing, and received streams.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(audio)
Q_DECLARE_LOGGING_CATEGORY(audiostream)
