#pragma once

#include <functional>
#include <string>

namespace trelvani::test {

// Permission checks do not apply to root. Runs body in a child process that has given up root
// (user and group "nobody") and returns what body returned; as an ordinary user it just runs body.
// Throws when the child fails or dies.
std::string RunUnprivileged(const std::function<std::string()>& body);

} // namespace trelvani::test
