#pragma once

// The program's addresses on the maker's web site and its support mail: the one place to change them.
namespace trelvani::common::web {

inline constexpr const char* Site = "https://www.halvoren.de/";
inline constexpr const char* HelpPage = "https://www.halvoren.de/trelvani-de.shtml";
inline constexpr const char* DonationPage = "https://www.halvoren.de/spenden.shtml";
inline constexpr const char* SupportMail = "support@halvoren.de";

// The about dialog: the program's home page in German and in every other language, the author as a
// mail recipient, and the folder of the update files (only ever fetched over HTTPS).
inline constexpr const char* HomePageGerman = "https://www.halvoren.de/trelvani-de.shtml";
inline constexpr const char* HomePageEnglish = "https://www.halvoren.de/trelvani-en.shtml";
inline constexpr const char* AuthorName = "Halvoren";
inline constexpr const char* DownloadFolder = "https://www.halvoren.de/download/";

} // namespace trelvani::common::web
