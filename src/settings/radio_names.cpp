/*
 * Maps a radio index to its label, name and nickname suffix through one table, with a fallback
 * entry for any index outside it, negative ones included.
 */
#include "settings/radio_names.h"

namespace {

struct Names {
    const char* label;
    const char* name;
    const char* suffix;
};

const Names kRadios[] = {
    {"UHF", "UHF", "-UHF"},
    {"VHF", "VHF", "-VHF"},
    {"GRD", "GUARD", "-GRD"},
};
const Names kOther = {"Unk", "Unk", ""};

const Names& Of(int radio) {
    // The bound is taken from the array itself, so adding a row widens the accepted range.
    return radio >= 0 && radio < static_cast<int>(sizeof kRadios / sizeof kRadios[0]) ? kRadios[radio] : kOther;
}

}  // namespace

const char* RadioLabel(int radio) {
    return Of(radio).label;
}

const char* RadioName(int radio) {
    return Of(radio).name;
}

const char* RadioSuffix(int radio) {
    return Of(radio).suffix;
}
