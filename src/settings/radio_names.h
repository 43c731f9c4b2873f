#pragma once
// What the three radios are called (0 UHF, 1 VHF, 2 GUARD): one table for
// the log, the window, the status box and the server.

// "UHF", "VHF", "GRD" as log lines name them; "Unk" for any other index.
const char* RadioLabel(int radio);
// "UHF", "VHF", "GUARD" as the window and its status box name them; "Unk"
// for any other index.
const char* RadioName(int radio);
// "-UHF", "-VHF", "-GRD": ends the nickname of each radio's connection, so
// one player is on the server three times; "" for any other index.
const char* RadioSuffix(int radio);
