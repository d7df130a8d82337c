#pragma once

// The scripts model as the user interface shows and searches it: folders first, then by name; a
// folder stays visible while any script under it matches.

#include <QtCore/QSortFilterProxyModel>

class ScriptsModelFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ScriptsModelFilter(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
