#pragma once
// One server connection handler: its connection thread, the messages queued
// for the server and what the connection knows (the model).
//
// Hand-offs: callers queue framed messages under queueMutex_ and wake the
// thread through an eventfd; the transmit path queues voice packets of its
// own (see Transmitter) and wakes it the same way. The thread alone touches
// the socket and TLS.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "frame.h"
#include "handler_audio.h"
#include "identity.h"
#include "reporter.h"
#include "server_model.h"

namespace voicelib {

struct ConnectRequest {
    std::string host;
    unsigned port = 0;
    std::string nickname;
    std::string password;
};

class Connection {
public:
    Connection(VoiceHandlerId handler, const VoiceEvents& events);
    ~Connection();  // stops and waits for the thread
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // False if the wake-up channel could not be made.
    bool valid() const { return wakeFd_ >= 0; }
    const Reporter& reporter() const { return reporter_; }
    ServerModel& model() { return model_; }
    HandlerAudio& audio() { return audio_; }

    // Starts the thread (status 1 at once). The key and certificate are
    // taken over; the password is wiped once sent.
    unsigned start(ConnectRequest request, PkeyPtr key, X509Ptr cert);
    // Asks the thread to close the connection; status 0 follows.
    unsigned stop();
    // Stops and waits for the thread to end.
    void stopAndWait();
    // VOICE_OK on an established connection, else why it is not.
    unsigned readiness() const;
    // Queues a message for the server; only on an established connection.
    unsigned send(MessageType type, const std::string& payload);
    // The server certificate's fingerprint the next connection must see
    // ("" for any), and the one the latest connection saw ("" before any).
    void expectFingerprint(const std::string& fingerprint);
    std::string seenFingerprint() const;
    // Whether voice may go over UDP ("auto") or stays in the TCP tunnel;
    // taken up by the next connection.
    void setUdpAllowed(bool allowed) { udpAllowed_.store(allowed); }

private:
    void run(ConnectRequest request, PkeyPtr key, X509Ptr cert);
    unsigned exchange(class TlsLink& link, class Session& session, class VoiceLink& voice, std::string& pending,
                      const struct ConnectionTiming& timing);
    void wake();
    // Notes the fingerprint the server showed; false when it is not the one expected.
    bool trustedServer(const std::string& fingerprint);

    Reporter reporter_;
    ServerModel model_;
    int wakeFd_;
    HandlerAudio audio_;  // wakes the thread through wakeFd_
    std::mutex lifecycleMutex_;  // start and stop of the thread
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> udpAllowed_{true};
    std::mutex queueMutex_;
    std::string queue_;
    mutable std::mutex fingerprintMutex_;
    std::string expectedFingerprint_, seenFingerprint_;
};

}  // namespace voicelib
