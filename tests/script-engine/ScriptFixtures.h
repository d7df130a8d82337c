#pragma once

// Script files written into a test's own folder, and the services fetching them needs.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <PathUtils.h>
#include <ResourceManager.h>
#include <ScriptCache.h>
#include <ScriptEngines.h>
#include <ScriptManager.h>

namespace zorb::test {

// A folder of scripts ("work/") beside a default-scripts folder ("scripts/", with "modules/").
class ScriptTree {
public:
    ScriptTree() {
        QDir(_dir.path()).mkpath("work");
        QDir(_dir.path()).mkpath("scripts/modules");
        _work = QFileInfo(_dir.path() + "/work").canonicalFilePath();
        _scripts = QFileInfo(_dir.path() + "/scripts").canonicalFilePath();
    }
    // Writes a file under work/ (or under scripts/ for paths starting "~/"); returns its URL.
    QUrl write(const QString& relative, const QByteArray& text) const {
        const QString path = relative.startsWith("~/") ? _scripts + relative.mid(1) : _work + '/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return QUrl();
        }
        file.write(text);
        return QUrl::fromLocalFile(path);
    }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(_work + '/' + relative); }
    QString work() const { return _work; }
    QString scripts() const { return _scripts; }

private:
    QTemporaryDir _dir;
    QString _work;
    QString _scripts;
};

// The registry, resource manager and script cache a fetching script needs, for one test class.
class ScriptServices {
public:
    explicit ScriptServices(const ScriptTree& tree) {
        DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT);
        DependencyManager::set<ResourceManager>();
        DependencyManager::set<ScriptCache>();
        ResourceManager::addTrustedLocalPath(tree.work());
        ResourceManager::addTrustedLocalPath(tree.scripts());
        PathUtils::defaultScriptsLocation(tree.scripts());
    }
    ~ScriptServices() {
        DependencyManager::destroy<ScriptCache>();
        DependencyManager::get<ResourceManager>()->cleanup();
        DependencyManager::destroy<ResourceManager>();
        DependencyManager::destroy<ScriptEngines>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace zorb::test
