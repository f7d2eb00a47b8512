#pragma once

#include <stdexcept>

namespace trelvani::formstate {

// The state file could not be read or written; what() names the file and the system's reason.
class FormStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace trelvani::formstate
