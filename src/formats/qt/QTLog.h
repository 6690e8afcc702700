#pragma once
// The movie library's own log: its warnings and notes (a codec it lacks for a
// track we decode ourselves, the stub it calls instead) are no errors of ours,
// so they go to the engine's debug log instead of the standard error output.

namespace qlx {

// Routes the library's global log into DebugPrint; once per process, from any
// thread.
void RouteQuicktimeLog();

}  // namespace qlx
