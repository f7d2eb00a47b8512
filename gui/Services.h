#pragma once

namespace trelvani::gui {

class Prompt;
class Opener;
class FileDialogs;

// The services a window needs from its surroundings; production and tests hand in their own.
struct Services {
    Prompt& prompt;
    Opener& opener;
    FileDialogs& fileDialogs;
};

} // namespace trelvani::gui
