#pragma once

class ClientDialog;
class SettingsLookup;

// Applies every setting to the freshly built window, in the fixed start-up
// order: this also shows the window (or minimizes it) and sets up the log.
void ApplySettings(ClientDialog& window, const SettingsLookup& settings);
