#pragma once

// The scripts a user can start: the user's scripts folder (top level only) and the default scripts
// (all sub-folders), as a tree of folders and scripts for the user interface.

#include <QtCore/QAbstractItemModel>
#include <QtCore/QDir>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QList>

class TreeNodeFolder;

class TreeNodeBase {
public:
    enum Type { TREE_NODE_TYPE_SCRIPT = 0, TREE_NODE_TYPE_FOLDER = 1 };
    TreeNodeBase(TreeNodeFolder* parent, const QString& name, Type type) : _parent(parent), _type(type), _name(name) {}
    virtual ~TreeNodeBase() = default;

    TreeNodeFolder* getParent() const { return _parent; }
    void setParent(TreeNodeFolder* parent) { _parent = parent; }
    Type getType() const { return _type; }
    const QString& getName() const { return _name; }

private:
    TreeNodeFolder* _parent;
    Type _type;
    QString _name;
};

class TreeNodeFolder : public TreeNodeBase {
public:
    TreeNodeFolder(const QString& foldername, TreeNodeFolder* parent)
        : TreeNodeBase(parent, foldername, TREE_NODE_TYPE_FOLDER) {}
};

enum ScriptOrigin { SCRIPT_ORIGIN_LOCAL = 0, SCRIPT_ORIGIN_DEFAULT = 1 };

class TreeNodeScript : public TreeNodeBase {
public:
    TreeNodeScript(const QString& localPath, const QString& fullPath, ScriptOrigin origin);

    const QString& getLocalPath() const { return _localPath; }
    const QString& getFullPath() const { return _fullPath; }
    ScriptOrigin getOrigin() const { return _origin; }

private:
    QString _localPath;
    QString _fullPath;
    ScriptOrigin _origin;
};

class ScriptsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ScriptsModel(QObject* parent = nullptr);
    ~ScriptsModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

    TreeNodeBase* getTreeNodeFromIndex(const QModelIndex& index) const;
    // The children of a folder in list order; the top level for null.
    QList<TreeNodeBase*> getFolderNodes(TreeNodeFolder* parent) const;

protected Q_SLOTS:
    void updateScriptsLocation(const QString& newPath);
    void downloadFinished() {}
    void reloadLocalFiles();
    void reloadDefaultFiles();

private:
    friend class ScriptEngines;
    void removeNodes(bool (*matches)(const TreeNodeBase* node));
    void listDefaultScripts();
    void rebuildTree();

    bool _loadingScripts{false};
    QDir _localDirectory;
    QFileSystemWatcher _fsWatcher;
    QList<TreeNodeBase*> _treeNodes;
};
