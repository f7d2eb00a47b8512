#pragma once

#include "gui/FileDialogs.h"
#include "gui/Opener.h"
#include "gui/Prompt.h"
#include "gui/Services.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <optional>

namespace trelvani::test {

// Records every message box and answers from a queue (No when the queue is empty).
class ScriptedPrompt final : public gui::Prompt {
public:
    struct Shown {
        QString kind; // "error", "information", "informationYesNo", "confirmation", "warningYesNo"
        QString text;
    };

    void answer(bool yes) { answers_.push_back(yes); }
    const QList<Shown>& shown() const { return shown_; }

    void error(const QString& text) override { shown_.append({QStringLiteral("error"), text}); }
    void information(const QString& text) override { shown_.append({QStringLiteral("information"), text}); }
    bool informationYesNo(const QString& text) override;
    bool confirmation(const QString& text) override;
    bool warningYesNo(const QString& text) override;

private:
    bool next();
    std::deque<bool> answers_;
    QList<Shown> shown_;
};

class RecordingOpener final : public gui::Opener {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return succeeds;
    }
    QList<QUrl> opened;
    bool succeeds = true; // false: as if no program were registered for the address
};

// Answers file and folder dialogs from one queue (cancel when empty) and records what was asked.
class ScriptedFileDialogs final : public gui::FileDialogs {
public:
    struct Asked {
        QString kind; // "folder", "open", "save"
        gui::FileDialogOptions options;
    };

    void answer(std::optional<QString> choice) { answers_.push_back(std::move(choice)); }
    const QList<Asked>& asked() const { return asked_; }

    std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& okCaption,
                                        const QString& startFolder) override;
    std::optional<QString> openFile(QWidget* parent, const gui::FileDialogOptions& options) override;
    std::optional<QString> saveFile(QWidget* parent, const gui::FileDialogOptions& options) override;

private:
    std::optional<QString> next(const QString& kind, const gui::FileDialogOptions& options);
    std::deque<std::optional<QString>> answers_;
    QList<Asked> asked_;
};

// One set of scripted services for a window under test.
struct ScriptedServices {
    ScriptedPrompt prompt;
    RecordingOpener opener;
    ScriptedFileDialogs fileDialogs;
    gui::Services services() { return {prompt, opener, fileDialogs}; }
};

} // namespace trelvani::test
