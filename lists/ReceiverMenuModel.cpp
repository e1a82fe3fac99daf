/*
 * Serves a receiver list to menus as a flat list model: names for display, and the host and port
 * under their own roles.
 */
#include "lists/ReceiverMenuModel.h"

#include <algorithm>
#include <limits>

namespace vp {

void ReceiverMenuModel::setRows(ReceiverList rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // Example: 5 names, 5 hosts and 4 ports give 4 rows. The count is capped at int's maximum,
    // since rowCount returns an int.
    const qsizetype shortest =
        std::min({rows_.names.size(), rows_.hosts.size(), qsizetype(rows_.ports.size())});
    count_ = static_cast<int>(std::min<qsizetype>(shortest, std::numeric_limits<int>::max()));
    endResetModel();
}

int ReceiverMenuModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

QVariant ReceiverMenuModel::data(const QModelIndex& index, int role) const {
    // Rows at or beyond count_, other columns and child indexes give an empty value.
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() >= count_)
        return {};
    const qsizetype row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return rows_.names.at(row);
    case kHostRole:
        return rows_.hosts.at(row);
    case kPortRole:
        return QVariant::fromValue<qint64>(rows_.ports.at(size_t(row)));
    default:
        return {};
    }
}

} // namespace vp
