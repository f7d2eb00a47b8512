#pragma once

namespace trelvani::platform {

// How many processors this process may run on (its affinity, not all the machine has): what work in
// parallel can use. At least 1.
int UsableCores();

} // namespace trelvani::platform
