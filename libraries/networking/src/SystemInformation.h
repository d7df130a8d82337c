#pragma once

// The least hardware profile the connect request reports ("computer", "memory", "cpus", "gpus",
// "displays", "nics"), from what Linux tells without a display or GPU context.

#include <QtCore/QJsonObject>

QJsonObject collectSystemInformation();
