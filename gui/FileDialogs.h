#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace trelvani::gui {

// The system's file and folder dialogs, behind one service so tests can script the choice.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A folder picked by the user, or nothing when the dialog was cancelled.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& title,
                                                const QString& okCaption, const QString& startFolder) = 0;
};

class SystemFileDialogs final : public FileDialogs {
public:
    std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& okCaption,
                                        const QString& startFolder) override;
};

} // namespace trelvani::gui
