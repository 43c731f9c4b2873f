// Each radio's ear: the choice at the end of its row places it in the left
// ear, both or the right ear, at once and for the next start too.
#include "ui/client_dialog.h"

#include "engine/voice_engine.h"
#include "ui/control_ids.h"

#include <wx/choice.h>
#include <wx/log.h>

namespace {

// The choices read "Left", "Both", "Right".
constexpr int32_t kEarOfChoice[] = {EarLeft, EarBoth, EarRight};

int ChoiceOfEar(int32_t ear) {
    return ear == EarLeft ? 0 : ear == EarRight ? 2 : 1;
}

}  // namespace

void ClientDialog::ShowEars() {
    for (int radio = 0; radio < 3; ++radio) {
        if (earChoice[radio])
            earChoice[radio]->SetSelection(ChoiceOfEar(radioEar[radio]));
    }
}

void ClientDialog::OnEarChoice(wxCommandEvent& event) {
    const int radio = event.GetId() - ID_UHF_EAR;
    const int choice = event.GetSelection();
    if (radio < 0 || radio >= 3 || choice < 0 || choice >= 3)
        return;
    radioEar[radio] = kEarOfChoice[choice];
    if (engine)
        engine->SetRadioEar(radio);
    if (keepSetting) {
        const wxString failure = keepSetting(EAR_SETTING_KEYS[radio], EarText(radioEar[radio]));
        if (!failure.empty())
            wxLogMessage("OnEarChoice: the ear of radio[%d] holds until the client ends: %s", radio, failure);
    }
    FocusConnectButton();
}
