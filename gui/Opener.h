#pragma once

#include <QUrl>

namespace trelvani::gui {

class Prompt;

// The shell's "open": a web page, a mail address or a document in the program registered for it.
class Opener {
public:
    virtual ~Opener() = default;
    // False when the system found nothing to open it with.
    virtual bool open(const QUrl& url) = 0;
};

// Where xdg-open is there (xdg-utils), it opens the file or address and its status says whether a
// program took it; elsewhere Qt's desktop services decide.
class DesktopOpener final : public Opener {
public:
    bool open(const QUrl& url) override;
};

// Opens url; when no program takes it, an error message names the file or address.
void OpenOrSay(Opener& opener, Prompt& prompt, const QUrl& url);

} // namespace trelvani::gui
