#include "platform/FileText.h"

namespace trelvani::platform {

// Plain text is UTF-8 here: every character fits and nothing changes.

bool FitsPlainText(std::string_view) {
    return true;
}

std::optional<std::string> ToPlainText(std::string_view utf8) {
    return std::string(utf8);
}

std::string FromPlainText(std::string_view bytes) {
    return std::string(bytes);
}

} // namespace trelvani::platform
