// The wall-clock time in the local time zone, to the second: what the file
// names of the results carry.
#pragma once

namespace zanrip {

struct TLocalTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
TLocalTime NowLocal();

}  // namespace zanrip
