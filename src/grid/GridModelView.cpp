#include "GridModel.h"

// The grid as the Qt model interface shows it to the views: texts and
// alignments. Pictures and colours are the window's to paint; it reads them
// through PictureAt, BackColorAt, BackColor and ForeColor.

int GridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shownRows;
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

static QVariant alignmentValue(int alignment)
{
    return alignment == 4 ? QVariant(int(Qt::AlignCenter)) : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shownRows || index.column() >= m_cols)
        return {};
    // Map the views' numbering past removals they have not been told of.
    int current = index.row();
    if (m_pendingRemoveCount > 0 && current >= m_pendingRemoveStart) {
        if (current < m_pendingRemoveStart + m_pendingRemoveCount)
            return {};
        current -= m_pendingRemoveCount;
    }
    if (current >= dataRows())
        return {};
    const GridRow &row = m_rows[physical(current)];
    const size_t c = size_t(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return m_texts.view(row.text[c]).toString();
    case Qt::TextAlignmentRole:
        return alignmentValue(row.picture[c] ? m_pictureAlign[c] : m_colAlign[c]);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_cols)
        return QAbstractTableModel::headerData(section, orientation, role);
    const size_t c = size_t(section);
    switch (role) {
    case Qt::DisplayRole:
        return m_texts.view(m_header.text[c]).toString();
    case Qt::TextAlignmentRole:
        return alignmentValue(HeaderAlignment());
    default:
        return {};
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
