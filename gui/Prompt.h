#pragma once

#include <QString>

class QWidget;

namespace trelvani::gui {

// Every message box of the program goes through this, so tests can script the answers.
class Prompt {
public:
    virtual ~Prompt() = default;
    // Error icon, OK button.
    virtual void error(const QString& text) = 0;
    // Information icon, OK button.
    virtual void information(const QString& text) = 0;
    // Information icon, Yes and No buttons; true for Yes.
    virtual bool informationYesNo(const QString& text) = 0;
    // Confirmation icon, Yes and No buttons; true for Yes.
    virtual bool confirmation(const QString& text) = 0;
    // Warning icon, Yes and No buttons; true for Yes: a result that is not clean, a risk to go on.
    virtual bool warningYesNo(const QString& text) = 0;
};

// The real message boxes, modal to the application's active window.
class MessageBoxPrompt final : public Prompt {
public:
    void error(const QString& text) override;
    void information(const QString& text) override;
    bool informationYesNo(const QString& text) override;
    bool confirmation(const QString& text) override;
    bool warningYesNo(const QString& text) override;
};

} // namespace trelvani::gui
