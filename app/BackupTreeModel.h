#pragma once

#include "engine/BackupPlace.h"
#include "engine/BackupTree.h"
#include "engine/BackupTreeFill.h"

#include <QAbstractItemModel>
#include <QTimer>
#include <memory>

namespace trelvani::app {

// The tree of a backup for a view: name, size, time and the state of the file at its original place,
// with a check box on each entry (a folder's ticks what lies below it), and below each file the versions
// copies kept of it, newest first, each with a check box of its own (one of a file's copies at a time).
// The backup is listed off the window's thread (engine::BackupTreeFill) and taken in by pieces a few
// milliseconds at a time, so the window answers while a large backup fills in.
class BackupTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { Name, Size, Time, Local, Columns };

    explicit BackupTreeModel(QObject* parent = nullptr);
    ~BackupTreeModel() override;

    // Lists the backup at place anew; what was shown and ticked goes.
    void fill(const engine::BackupPlace& place);
    bool filling() const { return fill_ != nullptr; }
    const engine::BackupTree& tree() const { return tree_; }
    std::int32_t nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(std::int32_t node, int column = Name) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // How long one turn of taking pieces in may last at most, and how often it comes.
    static constexpr int TurnMs = 8;
    static constexpr int EveryMs = 15;

signals:
    // The whole backup is in the tree.
    void filled();
    // Another piece came in (the count of entries so far), or the ticks changed.
    void grown();
    void ticksChanged();

private:
    void takeSome();
    QString stateText(const engine::BackupTree::Node& node) const;

    engine::BackupTree tree_;
    std::unique_ptr<engine::BackupTreeFill> fill_;
    QTimer timer_;
};

} // namespace trelvani::app
