/*
 * Presents an engine::BackupTree to Qt's item views while the backup is still being listed. fill()
 * empties the tree and starts a listing; a timer then calls takeSome(), which moves ready pieces
 * into the tree and announces the new rows. The view reads them back through index(), parent() and
 * data(), where an index carries the node's number as its internal id and node 0 is the hidden
 * root. A click on a check box goes through setData() to the tree, which decides what else
 * changes, and the model then signals the affected rows.
 */
#include "app/BackupTreeModel.h"

#include "engine/ReportStore.h"
#include "engine/Run.h"
#include "platform/LocalTime.h"
#include "platform/Reasons.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QStyle>
#include <unordered_set>

namespace trelvani::app {

namespace {

using engine::LocalState;
using Node = engine::BackupTree::Node;

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// A name as the report writes it: a line break or a byte that is no UTF-8 shows as what it is.
QString Shown(const std::string& name) {
    return Text(engine::EscapeReportText(name));
}

QString TimeText(double dayCount) {
    // A day count of zero stands for no time, so the cell stays blank.
    if (dayCount == 0)
        return {};
    // The day count is local time already: read as UTC, it keeps its clock.
    return QDateTime::fromMSecsSinceEpoch(platform::LocalMsFromDayCount(dayCount), Qt::UTC)
        .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString FileState(LocalState state) {
    switch (state) {
    case LocalState::Missing:
        return QStringLiteral("fehlt");
    case LocalState::Older:
        return QStringLiteral("älter");
    case LocalState::Same:
        return QStringLiteral("gleich");
    case LocalState::Newer:
        return QStringLiteral("neuer");
    }
    return {};
}

// A version by the start of the copy that kept it: "2027-01-03 17.05.09" as "Version vom 03.01.2027
// 17:05:09".
QString VersionText(const std::string& stamp) {
    const QString s = Text(stamp);
    // The offsets below fit only a stamp of exactly 19 characters; one of another length is shown
    // as it is.
    if (s.size() != 19)
        return QStringLiteral("Version ") + s;
    // In "2027-01-03 17.05.09" offsets 8, 5 and 0 give 03, 01 and 2027, and offsets 11, 14 and 17
    // give 17, 05 and 09.
    return QStringLiteral("Version vom %1.%2.%3 %4:%5:%6")
        .arg(s.mid(8, 2), s.mid(5, 2), s.left(4), s.mid(11, 2), s.mid(14, 2), s.mid(17, 2));
}

// The counts are indexed by the enum's numeric value, so the order of LocalState and the layout of
// states belong together.
int Count(const Node& n, LocalState state) {
    return n.states[static_cast<std::size_t>(state)];
}

} // namespace

BackupTreeModel::BackupTreeModel(QObject* parent)
    : QAbstractItemModel(parent) {
    timer_.setInterval(EveryMs);
    connect(&timer_, &QTimer::timeout, this, &BackupTreeModel::takeSome);
}

BackupTreeModel::~BackupTreeModel() = default;

void BackupTreeModel::fill(const engine::BackupPlace& place) {
    // Indexes hold node numbers of the old tree, so views must drop them all before it is
    // replaced. A listing still running is replaced as well.
    beginResetModel();
    tree_ = engine::BackupTree();
    fill_ = std::make_unique<engine::BackupTreeFill>(place);
    endResetModel();
    timer_.start();
}

void BackupTreeModel::takeSome() {
    if (!fill_)
        return;
    QElapsedTimer turn;
    turn.start();
    // The folders whose sums and check states the new entries changed.
    std::unordered_set<std::int32_t> changed;
    // The clock is read after a batch, so each turn takes at least one batch and may pass TurnMs
    // by the length of the last.
    for (;;) {
        std::vector<engine::TreePiece> pieces = fill_->Take(engine::BackupTreeFill::PieceItems);
        for (const engine::TreePiece& piece : pieces) {
            // New entries go behind the existing children: three items for a folder that has five
            // become rows 5 to 7.
            const auto first = static_cast<int>(tree_.node(piece.parent).children.size());
            if (piece.items.empty()) {
                tree_.Add(piece);
            } else {
                // Qt must hear of the rows before the tree has them. An empty piece takes the
                // other branch because its last row would lie before its first.
                beginInsertRows(indexOf(piece.parent), first,
                                first + static_cast<int>(piece.items.size()) - 1);
                tree_.Add(piece);
                endInsertRows();
            }
            // A folder already in the set brought its ancestors in with it, so the climb can stop
            // there. The root is left out, as it has no index.
            for (std::int32_t up = piece.parent; up > 0 && changed.insert(up).second;
                 up = tree_.node(up).parent) {
            }
        }
        if (pieces.empty() || turn.elapsed() >= TurnMs)
            break;
    }
    // Signalled once per folder after all batches of the turn, however many pieces changed it.
    for (const std::int32_t folder : changed)
        emit dataChanged(indexOf(folder, Name), indexOf(folder, Local));
    if (!changed.empty())
        emit grown();
    // An empty batch alone only means that nothing is ready yet. The listing is released before
    // the signals, so filling() is already false in their slots.
    if (fill_->Done()) {
        timer_.stop();
        fill_.reset();
        emit grown();
        emit filled();
    }
}

std::int32_t BackupTreeModel::nodeOf(const QModelIndex& index) const {
    // The invalid index is Qt's name for the root; mapping it to node 0 spares the callers a
    // special case.
    return index.isValid() ? static_cast<std::int32_t>(index.internalId()) : 0;
}

QModelIndex BackupTreeModel::indexOf(std::int32_t node, int column) const {
    if (node <= 0)
        return {};
    return createIndex(tree_.node(node).row, column, static_cast<quintptr>(node));
}

QModelIndex BackupTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Only the Name column has children, as rowCount() also says; the two must agree.
    if (column < 0 || column >= Columns || row < 0 || (parent.isValid() && parent.column() != Name))
        return {};
    const auto& children = tree_.node(nodeOf(parent)).children;
    if (static_cast<std::size_t>(row) >= children.size())
        return {};
    return createIndex(row, column, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex BackupTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    // A top-level entry has parent 0, which indexOf() turns into the invalid index Qt expects.
    return indexOf(tree_.node(nodeOf(child)).parent);
}

int BackupTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != Name)
        return 0;
    return static_cast<int>(tree_.node(nodeOf(parent)).children.size());
}

int BackupTreeModel::columnCount(const QModelIndex&) const {
    return Columns;
}

bool BackupTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QString BackupTreeModel::stateText(const Node& n) const {
    if (n.error)
        return QStringLiteral("nicht lesbar: ") + Text(platform::ReasonText(n.error));
    if (!n.folder)
        return FileState(n.local);
    QString text;
    if (n.files > 0 && Count(n, LocalState::Same) == n.files)
        text = QStringLiteral("gleich");
    else if (n.files > 0 && Count(n, LocalState::Missing) == n.files)
        text = QStringLiteral("fehlt");
    else {
        // Files that are the same go unmentioned: of five files with one missing and two older,
        // the text is "1 fehlt, 2 älter". A folder without files gets no text here.
        QStringList parts;
        if (const int missing = Count(n, LocalState::Missing))
            parts << (missing == 1 ? QStringLiteral("1 fehlt") : QStringLiteral("%1 fehlen").arg(missing));
        if (const int older = Count(n, LocalState::Older))
            parts << QStringLiteral("%1 älter").arg(older);
        if (const int newer = Count(n, LocalState::Newer))
            parts << QStringLiteral("%1 neuer").arg(newer);
        text = parts.join(QStringLiteral(", "));
    }
    // A folder listed only in part keeps the summary of what was found, with the reason behind it.
    if (n.listError)
        text += (text.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("nicht ganz lesbar: ") +
                Text(platform::ReasonText(n.listError));
    return text;
}

QVariant BackupTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const Node& n = tree_.node(nodeOf(index));
    const bool file = !n.folder && !n.error;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Name:
            return n.version() ? VersionText(n.stamp) : Shown(n.name);
        case Size:
            // A file of zero bytes still shows its size, while a folder without files shows none.
            return file || n.files > 0 ? Text(engine::ByteText(static_cast<std::uint64_t>(n.size)))
                                       : QString();
        case Time:
            return TimeText(n.time);
        case Local:
            return stateText(n);
        }
        return {};
    case Qt::CheckStateRole:
        // Without a value the view draws no box; flags() and setData() exclude unreadable entries
        // in the same way.
        if (index.column() != Name || n.error)
            return {};
        switch (tree_.CheckOf(nodeOf(index))) {
        case engine::BackupTree::Check::Checked:
            return Qt::Checked;
        case engine::BackupTree::Check::Partly:
            return Qt::PartiallyChecked;
        case engine::BackupTree::Check::Unchecked:
            return Qt::Unchecked;
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() != Name)
            return {};
        return QApplication::style()->standardIcon(n.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    case Qt::TextAlignmentRole:
        if (index.column() == Size)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        if (index.column() == Local)
            return stateText(n);
        return n.version() ? VersionText(n.stamp) : Shown(n.name);
    }
    return {};
}

bool BackupTreeModel::setData(const QModelIndex& at, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !at.isValid() || at.column() != Name)
        return false;
    const std::int32_t node = nodeOf(at);
    if (tree_.node(node).error)
        return false;
    // Anything but Unchecked ticks the entry, a partial state included.
    tree_.Tick(node, value.value<Qt::CheckState>() != Qt::Unchecked);
    // The entry, everything below it, and the folders above it show their new state.
    const QList<int> checks{Qt::CheckStateRole};
    std::vector<std::int32_t> below{node};
    while (!below.empty()) {
        const Node& n = tree_.node(below.back());
        // The number is copied because pop_back() removes the element it comes from.
        const std::int32_t id = below.back();
        below.pop_back();
        if (n.children.empty())
            continue;
        // One dataChanged can span only rows of the same parent, hence one signal for each entry
        // with children.
        emit dataChanged(index(0, Name, indexOf(id)),
                         index(static_cast<int>(n.children.size()) - 1, Name, indexOf(id)), checks);
        for (const std::int32_t child : n.children)
            if (tree_.node(child).folder)
                below.push_back(child);
    }
    // A version ticked unticks its file's other versions.
    if (const Node& n = tree_.node(node); n.version()) {
        // A version's parent is its file, and the list contains the version itself, so front() and
        // back() exist.
        const auto& siblings = tree_.node(n.parent).children;
        emit dataChanged(indexOf(siblings.front()), indexOf(siblings.back()), checks);
    }
    for (std::int32_t up = node; up > 0; up = tree_.node(up).parent)
        emit dataChanged(indexOf(up), indexOf(up), checks);
    // Comes last, when the view has been told of the new check states.
    emit ticksChanged();
    return true;
}

Qt::ItemFlags BackupTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Name && !tree_.node(nodeOf(index)).error)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant BackupTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return QStringLiteral("Name");
    case Size:
        return QStringLiteral("Größe");
    case Time:
        return QStringLiteral("Geändert");
    case Local:
        return QStringLiteral("Am ursprünglichen Ort");
    }
    return {};
}

} // namespace trelvani::app
