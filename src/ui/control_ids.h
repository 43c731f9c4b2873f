#pragma once

// Window ids of the main window's controls and timers.
enum ControlId {
    ID_CHECK_TIMER = 1,
    ID_UPDATE_TIMER = 2,
    ID_CONNECTION_TIMER = 3,
    ID_CONNECT = 100,
    ID_UHF_FREQ = 101,
    ID_UHF_CHANGE = 102,
    ID_VHF_FREQ = 103,
    ID_VHF_CHANGE = 104,
    ID_NICKNAME = 106,
    ID_SERVER = 107,
    ID_FORCE_LOCAL = 120,
    ID_AGC = 121,
    ID_DEVICE_LIST = 122,  // shared by both device lists
    ID_UHF_ACTIVE = 123,
    ID_VHF_ACTIVE = 124,
    ID_GUARD_ACTIVE = 125,
    ID_UHF_EAR = 126,  // and the next two: VHF's, GUARD's
};
