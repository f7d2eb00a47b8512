#pragma once

#include "platform/ShareRoute.h"

#include <functional>
#include <memory>
#include <string>

namespace trelvani::netdrive {

class TSambaForm;

// Makes the route through which a run's copies speak SMB to the dialog's share themselves, to be called on
// the run's thread (its login is a round trip): for a destination on the dialog's drive letter. Empty for
// a destination elsewhere, and where the system's own client is the route (Windows). The opener holds
// the dialog's texts as they are now, the password in memory only.
using ShareOpenerFunction = std::function<std::shared_ptr<const platform::ShareRoute>()>;
ShareOpenerFunction ShareOpener(const TSambaForm& form, const std::string& destination);

} // namespace trelvani::netdrive
