// The two address settings of the About dialog and the menu commands.
#pragma once

namespace zanrip {

// Host and path of the product's web page, without the scheme ("http://" is put before it).
inline constexpr const char* kProductPage = "www.tranesk.net/zanrip";
// The author's e-mail address ("mailto:" is put before it); last line of the About text.
inline constexpr const char* kAuthorAddress = "velmoor@tranesk.net";

}  // namespace zanrip
