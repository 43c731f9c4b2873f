#pragma once

class wxCmdLineParser;

// Registers the client's 28 switches and options, in their fixed order.
// Every long name but "help" and "ini-file" is also a settings file key.
void AddCommandLineEntries(wxCmdLineParser& parser);
