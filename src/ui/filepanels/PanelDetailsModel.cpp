/*
 * Rewrites the display text of the size, kind and date columns with QLocale() and fixed names for
 * disks and folders, leaving everything else to the base model.
 */
#include "PanelDetailsModel.h"

#include <QDir>
#include <QFileSystemModel>
#include <QLocale>

namespace {

// The columns of QFileSystemModel.
enum Column { name, size, kind, modified };

} // namespace

QVariant PanelDetailsModel::data(const QModelIndex &index, int role) const {
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    // Icons, editing and other roles keep the source's values.
    if (!files || role != Qt::DisplayRole || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QLocale locale;
    switch (index.column()) {
    case size:
        if (files->isDir(source))
            break;
        return locale.formattedDataSize(files->size(source));
    case kind:
        // Files are named by their type's description, which already follows QLocale().
        if (QDir(files->filePath(source)).isRoot())
            return QStringLiteral("Диск");
        // A root is a directory too, so it has to be ruled out first.
        if (files->isDir(source))
            return QStringLiteral("Папка");
        break;
    case modified:
        return locale.toString(files->lastModified(source), QLocale::ShortFormat);
    }
    return QIdentityProxyModel::data(index, role);
}
