// talvex-sim: a stand-in for the flight simulator. It holds the simulator's
// lock, makes and writes the control area and reads the client's status
// word, as commands from a scenario file or standard input say.

#include "commands.h"
#include "platform/ipc_folder.h"
#include "platform/shared_memory.h"

#include <cstring>
#include <fstream>
#include <iostream>

namespace {

// Where the simulator's named objects live, for messages.
std::string Place() {
#ifdef _WIN32
    return "this session";
#else
    return platform::IpcFolder();
#endif
}

int Usage(std::ostream& out, int code) {
    out << "usage: talvex-sim [SCENARIO]\n"
           "Holds the simulator's lock and control area in the IPC folder ($XDG_RUNTIME_DIR,\n"
           "or /dev/shm; the session's named objects on Windows) until the commands end. SCENARIO is a file of commands; without\n"
           "it, or with \"-\", they come from standard input. Prints \"ready\" once the\n"
           "lock is held and the area is made.\n\n"
        << CommandHelp();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2)
        return Usage(std::cerr, 2);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Usage(std::cout, 0);
    std::ifstream file;
    bool fromFile = argc == 2 && std::strcmp(argv[1], "-") != 0;
    if (fromFile) {
        file.open(argv[1]);
        if (!file) {
            std::cerr << "talvex-sim: cannot read " << argv[1] << std::endl;
            return 2;
        }
    }

    SimSession session;
    session.lock = std::make_unique<platform::NamedMutex>(simlink::SIMULATOR_MUTEX_NAME);
    if (session.lock->state() != platform::NamedMutex::State::Created) {
        std::cerr << "talvex-sim: cannot hold the simulator's lock in " << Place()
                  << " (is another simulator running?)" << std::endl;
        return 1;
    }
    // The area is kept when we end, as the client may still map it; a later
    // run reuses and clears it.
    platform::SharedMemory control;
    if (control.Create(simlink::CONTROL_AREA_NAME, simlink::CONTROL_AREA_SIZE) != platform::SharedMemory::Result::Ok) {
        std::cerr << "talvex-sim: cannot make the control area in " << Place() << std::endl;
        return 1;
    }
    session.area = static_cast<simlink::RadioClientControl*>(control.data());
    std::memset(session.area, 0, sizeof *session.area);
    std::cout << "ready" << std::endl;

    std::istream& input = fromFile ? static_cast<std::istream&>(file) : std::cin;
    std::string line;
    while (std::getline(input, line) && RunCommand(line, session, std::cout, std::cerr)) {
    }
    return session.failed ? 3 : 0;
}
