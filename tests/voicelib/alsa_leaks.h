#pragma once
// While PortAudio starts, ALSA probes its plugins (the JACK one among them)
// and leaves a few small allocations behind in modules it unloads again, so
// the leak checker can name nothing to suppress. Tests that start PortAudio
// hold one of these meanwhile; without the sanitizers it does nothing.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
using LeaksOfAlsaPlugins = __lsan::ScopedDisabler;
#else
// A constructor of its own, so that an unused holder draws no warning.
struct LeaksOfAlsaPlugins {
    LeaksOfAlsaPlugins() {}
};
#endif
