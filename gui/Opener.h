#pragma once

#include <QUrl>

namespace trelvani::gui {

// The shell's "open": a web page, a mail address or a document in the program registered for it.
class Opener {
public:
    virtual ~Opener() = default;
    // False when the system found nothing to open it with; most callers ignore that.
    virtual bool open(const QUrl& url) = 0;
};

class DesktopOpener final : public Opener {
public:
    bool open(const QUrl& url) override;
};

} // namespace trelvani::gui
