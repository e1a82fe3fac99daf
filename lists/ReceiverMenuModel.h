#pragma once
// The rows of a panel's receiver menu: each row shows a receiver's name and keeps its host and
// port, so a pick reads the receiver of the row the user saw, whatever list is current by then.
// The rows are held as implicitly shared lists: every panel's menu shares one copy of the
// names and hosts of a list, however long the directory page was.

#include "lists/ReceiverListFile.h"

#include <QAbstractListModel>

namespace vp {

class ReceiverMenuModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The data roles that give a row's host (a string) and port (a 64-bit integer).
    static constexpr int kHostRole = Qt::UserRole;
    static constexpr int kPortRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    // Replaces every row (a model reset). Rows beyond the shortest of the three lists are left out.
    void setRows(ReceiverList rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    ReceiverList rows_;
    int count_ = 0;
};

} // namespace vp
