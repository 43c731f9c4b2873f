/*
 * Starts test programs as child processes through one fork-and-exec helper, Spawn, which the three
 * public starters call with different standard streams and users. It also waits for a child with a
 * polling loop that kills the child at the timeout, so none is left running. Spawn does the
 * child's setup between fork and execv: it exits with 127 when the folder or the program cannot be
 * used, and with 126 when the user switch fails.
 */
#include "child_process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's standard input comes from `input` (-1: inherited), its output
// and errors go to `output`, or to `folder`/output.txt when that is -1. It
// runs as `user` unless that is kSameUser.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
            const std::vector<std::string>& env, int input, int output, uid_t user = kSameUser) {
    pid_t pid = fork();
    // The parent gets the child's id here, or -1 when fork fails.
    if (pid != 0)
        return pid;
    if (chdir(folder.c_str()) != 0)
        _exit(127);
    if (input >= 0)
        dup2(input, STDIN_FILENO);
    int out = output >= 0 ? output : open("output.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, STDOUT_FILENO);
    // Errors join the output only when it goes to the file; a piped child keeps the parent's
    // standard error.
    if (output < 0)
        dup2(out, STDERR_FILENO);
    for (const std::string& setting : env)
        putenv(const_cast<char*>(setting.c_str()));
    // Supplementary groups are dropped and the group is set before setuid, because a process that
    // has left root can no longer change them.
    if (user != kSameUser && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))
        _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

pid_t StartProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, const std::vector<std::string>& env) {
    return Spawn(program, args, folder, env, -1, -1);
}

pid_t StartProcessAs(uid_t user, const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder, const std::vector<std::string>& env) {
    return Spawn(program, args, folder, env, -1, -1, user);
}

pid_t StartPipedProcess(const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder, const std::vector<std::string>& env, int& toChild,
                        int& fromChild) {
    int in[2], out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the executed child; the copies that dup2 puts
    // on 0 and 1 lack the flag and survive exec.
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    pid_t pid = Spawn(program, args, folder, env, in[0], out[1]);
    // The parent closes the child's ends, so each side sees end of file once the other side
    // closes.
    close(in[0]);
    close(out[1]);
    toChild = in[1];
    fromChild = out[0];
    return pid;
}

int WaitForExit(pid_t pid, int timeoutMs) {
    // Polls every 20 ms. With a timeout of 0 it checks once, sleeps once and then kills.
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(20 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string MakeTempFolder() {
    char pattern[] = "/tmp/zelm-test-XXXXXX";
    return mkdtemp(pattern);
}
