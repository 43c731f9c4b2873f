// radio-check: a station of our own that sits on the radio check frequency
// on the three radio ports and plays every transmission it hears there back
// once, half a second after it ends, so that a player alone on a server can
// hear their own voice. Ends cleanly on SIGTERM, SIGINT or SIGHUP.

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "echo_port.h"
#include "settings/radio_names.h"
#include "station_log.h"
#include "station_options.h"

namespace {

constexpr int kPorts = 3;  // UHF, VHF, GUARD

// Events are plain functions: they find their port by handler.
std::unique_ptr<EchoPort> ports[kPorts];

EchoPort* PortOf(VoiceHandlerId handler) {
    for (const auto& port : ports) {
        if (port && port->Handler() == handler) return port.get();
    }
    return nullptr;
}

VoiceEvents StationEvents() {
    VoiceEvents events{};
    events.onConnectStatusChanged = [](VoiceHandlerId handler, int status, unsigned error) {
        if (EchoPort* port = PortOf(handler)) port->OnStatus(status, error);
    };
    events.onNewChannelEvent = [](VoiceHandlerId handler, VoiceChannelId channel, VoiceChannelId) {
        if (EchoPort* port = PortOf(handler)) port->OnChannel(channel);
    };
    events.onNewChannelCreatedEvent = events.onNewChannelEvent;
    events.onChannelDeleted = [](VoiceHandlerId handler, VoiceChannelId channel, VoiceClientId, const char*) {
        if (EchoPort* port = PortOf(handler)) port->OnChannelDeleted(channel);
    };
    events.onTalkStatusChanged = [](VoiceHandlerId handler, int status, int isReceivedWhisper, VoiceClientId client) {
        if (EchoPort* port = PortOf(handler)) port->OnTalk(status, isReceivedWhisper, client);
    };
    events.onPlaybackVoiceData = [](VoiceHandlerId handler, VoiceClientId client, short* samples, int count, int) {
        if (EchoPort* port = PortOf(handler)) port->OnVoice(client, samples, count);
    };
    events.onCapturedVoiceData = [](VoiceHandlerId handler, short*, int, int, int*) {
        if (EchoPort* port = PortOf(handler)) port->OnCaptured();
    };
    return events;
}

// The station's sound folders: one to listen through (its playback file is
// /dev/null, so nothing grows) and one per port for the take it plays.
bool MakeFolders(std::filesystem::path& root, std::string& why) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/radio-check-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        why = "cannot make a folder like " + pattern;
        return false;
    }
    root = pattern;
    std::error_code error;
    std::filesystem::create_directory(root / "listen", error);
    if (!error) std::filesystem::create_symlink("/dev/null", root / "listen" / "playback.wav", error);
    for (int i = 0; i < kPorts; ++i) {
        if (!error) std::filesystem::create_directory(root / RadioLabel(i), error);
    }
    if (error) why = "cannot prepare " + root.string() + ": " + error.message();
    return !error;
}

std::string NewIdentity() {
    char* text = nullptr;
    if (voice_createIdentity(&text) != VOICE_OK) return "";
    std::string identity = text;
    voice_freeMemory(text);
    return identity;
}

}  // namespace

int main(int argc, char** argv) {
    StationOptions options;
    std::string error;
    if (!ParseStationOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "radio-check: %s\n%s", error.c_str(), kStationUsage);
        return 2;
    }
    StationLog log;
    if (!log.Open(options.logPath)) {
        std::fprintf(stderr, "radio-check: cannot write %s\n", options.logPath.c_str());
        return 1;
    }
    // Every thread, the library's included, leaves these to sigwait below.
    sigset_t endings;
    sigemptyset(&endings);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&endings, signal);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);

    std::filesystem::path folder;
    if (!MakeFolders(folder, error)) {
        log.Line("%s", error.c_str());
        return 1;
    }
    const VoiceEvents events = StationEvents();
    unsigned code = voice_initClientLib(&events, nullptr, 0, nullptr, "");
    const std::string identity = code == VOICE_OK ? NewIdentity() : "";
    // All three exist before any of them starts, and until the library has
    // stopped: events look them up from the library's threads.
    for (int i = 0; i < kPorts; ++i) {
        PortSettings settings{RadioLabel(i),
                              options.host,
                              options.port + static_cast<unsigned>(i),
                              options.prefix + options.word,
                              identity,
                              (folder / RadioLabel(i)).string(),
                              (folder / "listen").string()};
        ports[i] = std::make_unique<EchoPort>(std::move(settings), log);
    }
    bool started = !identity.empty();
    for (int i = 0; i < kPorts && started; ++i) started = ports[i]->Start();
    int signal = 0;
    if (started) {
        log.Line("started: frequency %s on %s ports %u-%u", EchoPort::kFrequency, options.host.c_str(),
                 options.port, options.port + 2);
        sigwait(&endings, &signal);
    } else if (identity.empty()) {
        log.Line("cannot start the voice library (%u)", code);
    }
    for (auto& port : ports) port->Stop();
    if (code == VOICE_OK) voice_destroyClientLib();
    for (auto& port : ports) port.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (started) log.Line("stopped (%s)", strsignal(signal));
    return started ? 0 : 1;
}
