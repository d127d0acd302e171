// The exit codes of zanrip-fdb, one set for every command: walk, find and
// diff agree on 0, 1, 2 and 130; 3 is find's "a query matched nothing" and
// diff's "something changed".
#pragma once

namespace zanrip::fdb {

inline constexpr int kExitComplete = 0;
// Also an unreadable hosts file or input, an unwritable output, memory or a
// thread that runs out.
inline constexpr int kExitUsage = 1;
// Some switch was not read whole: the rows shown may not be all.
inline constexpr int kExitIncomplete = 2;
inline constexpr int kExitNoMatch = 3;  // find
inline constexpr int kExitChanged = 3;  // diff
inline constexpr int kExitInterrupted = 130;

}  // namespace zanrip::fdb
