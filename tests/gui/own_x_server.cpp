#include "own_x_server.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <sys/wait.h>
#include <string>
#include <unistd.h>

OwnXServer::OwnXServer() {
    int numbers[2];
    if (pipe(numbers) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(numbers[1], 3);
        // It tries display numbers in turn and says so for each one taken.
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(numbers[1]);
    // The number, then its newline in a write of its own: closing before
    // that one would make the server fail.
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(numbers[0], &c, 1) == 1 && c != '\n')
        number += c;
    if (c == '\n' && !number.empty())
        display_ = ":" + number;
    close(numbers[0]);
}

void OwnXServer::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}
