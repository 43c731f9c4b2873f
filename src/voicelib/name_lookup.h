#pragma once
// Name look-up with a deadline. getaddrinfo cannot be interrupted and may
// wait on a resolver that never answers: it runs on a thread of its own,
// and the caller stops waiting at its deadline or when its wake descriptor
// becomes readable (a stop asked for), whichever comes first.

#include <netdb.h>

#include <chrono>
#include <memory>
#include <string>

namespace voicelib {

struct AddressListFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// The stream addresses of `host` at `port`, or null when the name is
// unknown, the deadline passed or the wake descriptor fired. A look-up still
// running when the caller gives up ends on its own thread and frees what it
// found.
AddressList lookUpStreamAddresses(const std::string& host, unsigned port,
                                  std::chrono::steady_clock::time_point deadline, int wakeFd);

}  // namespace voicelib
