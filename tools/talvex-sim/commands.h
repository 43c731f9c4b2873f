#pragma once
#include "sim_session.h"

#include <iosfwd>
#include <string>

// Runs one line of the stand-in's command language on `session`. Replies go
// to `out`, complaints to `err` (and mark the session failed). Returns false
// for "exit".
bool RunCommand(const std::string& line, SimSession& session, std::ostream& out, std::ostream& err);

// The command summary printed by --help.
const char* CommandHelp();
