#pragma once

// The audio client's log category.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(audioclient)
