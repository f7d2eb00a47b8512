#pragma once

#include <QUrl>

namespace trelvani::gui {

// The shell's "open": a web page, a mail address or a document in the program registered for it.
class Opener {
public:
    virtual ~Opener() = default;
    // Failures (no browser, no program for the type) are not reported to the user.
    virtual void open(const QUrl& url) = 0;
};

class DesktopOpener final : public Opener {
public:
    void open(const QUrl& url) override;
};

} // namespace trelvani::gui
