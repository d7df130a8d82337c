#pragma once

// The "json" QSettings format: one JSON object whose members are the full keys.

#include <QtCore/QSettings>

class QIODevice;
class QJsonDocument;

// The format registered under the extension "json"; registration happens during static
// initialisation, and on first use for callers that run earlier.
QSettings::Format jsonSettingsFormat();

bool readJsonSettingsFormat(QIODevice& device, QSettings::SettingsMap& map);
bool writeJsonSettingsFormat(QIODevice& device, const QSettings::SettingsMap& map);

QSettings::SettingsMap jsonToSettingsMap(const QJsonDocument& document);
QJsonDocument settingsMapToJson(const QSettings::SettingsMap& map);

// Copies the older ini settings of the same organisation and application into jsonSettings.
void importIniSettings(QSettings& jsonSettings);
