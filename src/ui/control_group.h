#pragma once
// Acting on several controls at once, skipping those already torn down.

template <typename... Control>
void EnableEach(bool on, Control*... controls) {
    auto enable = [on](auto* control) {
        if (control)
            control->Enable(on);
    };
    (enable(controls), ...);
}

// Destroys each control and clears its pointer, so a second pass does nothing.
template <typename... Control>
void DestroyEach(Control*&... controls) {
    auto destroy = [](auto*& control) {
        if (control) {
            control->Destroy();
            control = nullptr;
        }
    };
    (destroy(controls), ...);
}
