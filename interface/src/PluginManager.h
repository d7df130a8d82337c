#pragma once

// Stand-in for the plug-in manager until plug-in loading lands: records of the libraries it would
// have examined and the plug-ins they bring, the command line's choices, and the answers the
// listings and the thread-pool sizing ask of it.

#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtCore/QVector>

struct DisplayPluginRecord {
    QString name;
    bool isHmd{false};
    bool isStereo{false};
    float targetFramerate{60.0f};
    bool hasAsyncReprojection{false};
    bool isActive{false};
    bool isSupported{true};
    // Threads the plug-in keeps for itself: 1 for desktop OpenGL displays, 2 for head-mounted ones.
    int requiredThreadCount{0};
};

struct InputPluginRecord {
    QString name;
    QStringList subdeviceNames;
    QString deviceName;
    bool configurable{false};
    bool isHandController{false};
    bool isHeadController{false};
    bool isActive{false};
    bool isSupported{true};
};

struct CodecPluginRecord {
    QString name;
    bool isActive{false};
    bool isSupported{true};
};

// One examined library: its embedded metadata ("name" among it) and what it brings once loaded.
struct PluginLibraryRecord {
    QString fileName;
    QJsonObject data;
    bool filteredOut{false};
    bool wrongVersion{false};
    QVector<DisplayPluginRecord> displays;
    QVector<InputPluginRecord> inputs;
    QVector<CodecPluginRecord> codecs;
};

// What the listing shows of a library.
struct PluginInfo {
    QString fileName;
    QJsonObject data;
    bool loaded{false};
    bool disabled{false};
    bool filteredOut{false};
    bool wrongVersion{false};
};

class PluginManager {
public:
    static PluginManager& getInstance();

    void addLibrary(const PluginLibraryRecord& library) { _libraries.push_back(library); }
    void setPlatforms(bool steamAvailable, bool oculusAvailable);

    void setPreferredDisplayPlugins(const QStringList& names) { _preferredDisplays = names; }
    const QStringList& getPreferredDisplayPlugins() const { return _preferredDisplays; }
    void disableDisplays(const QStringList& names) { _disabledDisplays << names; }
    void disableInputs(const QStringList& names) { _disabledInputs << names; }

    // Every examined library in examination order; a disabled, filtered or wrong-version library
    // is listed unloaded.
    QVector<PluginInfo> getPluginInfo() const;
    // The plug-ins of the loaded libraries.
    QVector<DisplayPluginRecord> getDisplayPlugins() const;
    QVector<InputPluginRecord> getInputPlugins() const;
    QVector<CodecPluginRecord> getCodecPlugins() const;
    bool hasSteamClientPlugin() const { return _steamAvailable; }
    bool hasOculusPlatformPlugin() const { return _oculusAvailable; }

    // Threads the active display plug-in keeps; 0 without one.
    int activeDisplayReservedThreads() const;

    void clear() { *this = PluginManager(); }

private:
    bool isDisabled(const PluginLibraryRecord& library) const;
    bool isLoaded(const PluginLibraryRecord& library) const;

    QVector<PluginLibraryRecord> _libraries;
    QStringList _preferredDisplays;
    QStringList _disabledDisplays;
    QStringList _disabledInputs;
    bool _steamAvailable{false};
    bool _oculusAvailable{false};
};
