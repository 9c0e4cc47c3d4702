#pragma once

#include <QIdentityProxyModel>

// Stands between a file dialog and its file system model so that the details of each entry
// (its kind, size and modification date) read in the program's locale, QLocale(), like the rest
// of the panel, rather than in the locale of the system the program runs under.
class PanelDetailsModel : public QIdentityProxyModel {
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
