// The scripts model as the user interface shows and searches it: folders first, then by name; a
// folder stays visible while any script under it matches.

#include "ScriptsModelFilter.h"

#include "ScriptsModel.h"

bool ScriptsModelFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    auto* model = static_cast<ScriptsModel*>(sourceModel());
    const TreeNodeBase* leftNode = model->getTreeNodeFromIndex(left);
    const TreeNodeBase* rightNode = model->getTreeNodeFromIndex(right);
    if (!leftNode || !rightNode) {
        return QSortFilterProxyModel::lessThan(left, right);
    }
    if (leftNode->getType() == rightNode->getType()) {
        return leftNode->getName() < rightNode->getName();
    }
    return leftNode->getType() == TreeNodeBase::TREE_NODE_TYPE_FOLDER;
}

bool ScriptsModelFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (filterRegularExpression().pattern().isEmpty() && filterRegExp().isEmpty()) {
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    }
    auto* model = static_cast<ScriptsModel*>(sourceModel());
    const QModelIndex index = model->index(sourceRow, 0, sourceParent);
    const TreeNodeBase* node = model->getTreeNodeFromIndex(index);
    if (node && node->getType() == TreeNodeBase::TREE_NODE_TYPE_FOLDER) {
        const int rows = model->rowCount(index);
        for (int row = 0; row < rows; ++row) {
            if (filterAcceptsRow(row, index)) {
                return true;
            }
        }
        return false;
    }
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
