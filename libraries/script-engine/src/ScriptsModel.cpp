// The scripts a user can start: the user's scripts folder (top level only) and the default scripts
// (all sub-folders), as a tree of folders and scripts for the user interface.

#include "ScriptsModel.h"

#include <QtCore/QDirIterator>
#include <QtCore/QMap>
#include <QtCore/QUrl>

#include <PathUtils.h>

#include "ScriptEngines.h"

TreeNodeScript::TreeNodeScript(const QString& localPath, const QString& fullPath, ScriptOrigin origin)
    : TreeNodeBase(nullptr, localPath.split('/').last(), TREE_NODE_TYPE_SCRIPT), _localPath(localPath),
      _fullPath(ScriptEngines::normalizeScriptURL(QUrl(fullPath)).toString()), _origin(origin) {}

ScriptsModel::ScriptsModel(QObject* parent) : QAbstractItemModel(parent) {
    _localDirectory.setFilter(QDir::Files | QDir::Readable);
    _localDirectory.setNameFilters(QStringList(QStringLiteral("*.js")));
    connect(&_fsWatcher, &QFileSystemWatcher::directoryChanged, this, &ScriptsModel::reloadLocalFiles);
    reloadLocalFiles();
    reloadDefaultFiles();
}

ScriptsModel::~ScriptsModel() {
    qDeleteAll(_treeNodes);
    _treeNodes.clear();
}

TreeNodeBase* ScriptsModel::getTreeNodeFromIndex(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TreeNodeBase*>(index.internalPointer()) : nullptr;
}

QList<TreeNodeBase*> ScriptsModel::getFolderNodes(TreeNodeFolder* parent) const {
    QList<TreeNodeBase*> result;
    for (TreeNodeBase* node : _treeNodes) {
        if (node->getParent() == parent) {
            result.append(node);
        }
    }
    return result;
}

QModelIndex ScriptsModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount(parent)) {
        return QModelIndex();
    }
    const QList<TreeNodeBase*> children = getFolderNodes(static_cast<TreeNodeFolder*>(getTreeNodeFromIndex(parent)));
    if (row >= children.size()) {
        return QModelIndex();
    }
    return createIndex(row, column, children.at(row));
}

QModelIndex ScriptsModel::parent(const QModelIndex& child) const {
    TreeNodeBase* node = getTreeNodeFromIndex(child);
    TreeNodeFolder* folder = node ? node->getParent() : nullptr;
    if (!folder) {
        return QModelIndex();
    }
    return createIndex(getFolderNodes(folder->getParent()).indexOf(folder), 0, folder);
}

QVariant ScriptsModel::data(const QModelIndex& index, int role) const {
    const TreeNodeBase* node = getTreeNodeFromIndex(index);
    if (!node) {
        return QVariant();
    }
    if (node->getType() == TreeNodeBase::TREE_NODE_TYPE_SCRIPT) {
        const auto* script = static_cast<const TreeNodeScript*>(node);
        if (role == Qt::DisplayRole) {
            return script->getName() +
                   (script->getOrigin() == SCRIPT_ORIGIN_LOCAL ? QStringLiteral(" (local)") : QString());
        }
        if (role == Qt::UserRole) {
            return script->getFullPath();
        }
        return QVariant();
    }
    return role == Qt::DisplayRole ? QVariant(node->getName()) : QVariant();
}

int ScriptsModel::rowCount(const QModelIndex& parent) const {
    TreeNodeBase* node = getTreeNodeFromIndex(parent);
    if (node && node->getType() != TreeNodeBase::TREE_NODE_TYPE_FOLDER) {
        return 0;
    }
    return getFolderNodes(static_cast<TreeNodeFolder*>(node)).size();
}

int ScriptsModel::columnCount(const QModelIndex&) const {
    return 1;
}

void ScriptsModel::updateScriptsLocation(const QString& newPath) {
    const QString oldPath = _localDirectory.absolutePath();
    if (!oldPath.isEmpty() && _fsWatcher.directories().contains(oldPath)) {
        _fsWatcher.removePath(oldPath);
    }
    if (!newPath.isEmpty()) {
        _localDirectory.setPath(newPath);
        const QString path = _localDirectory.absolutePath();
        if (!path.isEmpty() && _localDirectory.exists()) {
            _fsWatcher.addPath(path);
        }
    }
    reloadLocalFiles();
}

void ScriptsModel::removeNodes(bool (*matches)(const TreeNodeBase* node)) {
    for (int i = _treeNodes.size() - 1; i >= 0; --i) {
        if (matches(_treeNodes.at(i))) {
            delete _treeNodes.takeAt(i);
        }
    }
}

void ScriptsModel::reloadLocalFiles() {
    beginResetModel();
    removeNodes([](const TreeNodeBase* node) {
        return node->getType() == TreeNodeBase::TREE_NODE_TYPE_SCRIPT &&
               static_cast<const TreeNodeScript*>(node)->getOrigin() == SCRIPT_ORIGIN_LOCAL;
    });
    _localDirectory.refresh();
    for (const QFileInfo& file : _localDirectory.entryInfoList()) {
        const QUrl url = ScriptEngines::shortenScriptURL(QUrl::fromLocalFile(file.absoluteFilePath()));
        _treeNodes.append(new TreeNodeScript(file.fileName(), url.toString(), SCRIPT_ORIGIN_LOCAL));
    }
    rebuildTree();
    endResetModel();
}

// Views hold indices into the nodes: replacing the default scripts is a reset like any other.
void ScriptsModel::reloadDefaultFiles() {
    if (_loadingScripts) {
        return;
    }
    _loadingScripts = true;
    beginResetModel();
    removeNodes([](const TreeNodeBase* node) {
        return node->getType() == TreeNodeBase::TREE_NODE_TYPE_SCRIPT &&
               static_cast<const TreeNodeScript*>(node)->getOrigin() == SCRIPT_ORIGIN_DEFAULT;
    });
    listDefaultScripts();
    rebuildTree();
    endResetModel();
    // Also when the folder is missing: a folder that appears later can still be listed.
    _loadingScripts = false;
}

void ScriptsModel::listDefaultScripts() {
    const QUrl location = PathUtils::defaultScriptsLocation();
    if (location.isEmpty()) {
        return;
    }
    const QString folder = ScriptEngines::normalizeScriptURL(location).toLocalFile();
    if (folder.isEmpty()) {
        return;
    }
    // Local paths are relative to the folder, whether or not its path ends with "/".
    const QDir root(folder);
    QDirIterator it(folder, QStringList(QStringLiteral("*.js")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QUrl url = QUrl::fromLocalFile(file);
        const QString localPath = root.relativeFilePath(file);
        const QString fullPath = ScriptEngines::shortenScriptURL(url).toString();
        _treeNodes.append(new TreeNodeScript(localPath, fullPath, SCRIPT_ORIGIN_DEFAULT));
    }
}

void ScriptsModel::rebuildTree() {
    removeNodes([](const TreeNodeBase* node) { return node->getType() == TreeNodeBase::TREE_NODE_TYPE_FOLDER; });
    QMap<QString, TreeNodeFolder*> folders;
    for (TreeNodeBase* node : _treeNodes) {
        if (node->getType() != TreeNodeBase::TREE_NODE_TYPE_SCRIPT) {
            continue;
        }
        QStringList components = static_cast<TreeNodeScript*>(node)->getLocalPath().split('/');
        components.removeLast();
        QString prefix;
        TreeNodeFolder* parent = nullptr;
        for (const QString& component : components) {
            prefix += component + '/';
            TreeNodeFolder*& folder = folders[prefix];
            if (!folder) {
                folder = new TreeNodeFolder(component, parent);
            }
            parent = folder;
        }
        node->setParent(parent);
    }
    for (TreeNodeFolder* folder : folders) {
        _treeNodes.append(folder);
    }
}
