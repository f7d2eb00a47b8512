#pragma once

// The program's addresses on the maker's web site and its support mail: the one place to change them.
namespace trelvani::common::web {

inline constexpr const char* Site = "https://www.halvoren.de/";
inline constexpr const char* HelpPage = "https://www.halvoren.de/trelvani-de.shtml";
inline constexpr const char* DonationPage = "https://www.halvoren.de/spenden.shtml";
inline constexpr const char* SupportMail = "support@halvoren.de";

} // namespace trelvani::common::web
