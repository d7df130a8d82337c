#pragma once

// Logging category of the audio processing library.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(audio)
