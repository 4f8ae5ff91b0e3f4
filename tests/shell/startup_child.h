// Runs the built program as a child process with its own environment, its standard
// output and error going to files, so start-up and shutdown are tested as players
// meet them: exit statuses, messages and the files left behind.
#pragma once
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <ctime>

struct ChildRun {
    int pid = -1;
    std::string out_path, err_path;
};

// child_start: starts SKARVO_BINARY_DIR/skarvo with the arguments. env: "NAME=value"
// entries set on top of the test's own environment; "NAME=" alone removes the variable.
// stdout_fd: when given, standard output goes there (a pipe's write end, opened
// close-on-exec) instead of to out_path. program_path: another program to start in its
// place (an installed copy).
// child_wait: waits at most timeout seconds; the exit status, -1 after a kill on
// timeout, or 128 + signal when a signal ended it.
extern char **environ;

inline ChildRun child_start(const std::vector<std::string> &args, const std::vector<std::string> &env,
                            const std::string &out_path, const std::string &err_path, int stdout_fd = -1,
                            const std::string &program_path = "")
{
    ChildRun run;
    run.out_path = out_path;
    run.err_path = err_path;
    std::string program = program_path.empty() ? std::string(SKARVO_BINARY_DIR) + "/skarvo" : program_path;

    std::vector<std::string> envs;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string &mine : env)
            if (mine.substr(0, mine.find('=')) == name) replaced = true;
        if (!replaced) envs.push_back(entry);
    }
    for (const std::string &mine : env)
        if (mine.back() != '=') envs.push_back(mine);

    std::vector<char *> argv, envp;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string &e : envs) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int out = stdout_fd >= 0 ? stdout_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out >= 0) dup2(out, 1);
        if (err >= 0) dup2(err, 2);
        if (in >= 0) dup2(in, 0);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    run.pid = pid;
    return run;
}

inline int child_wait(ChildRun &run, double timeout)
{
    if (run.pid <= 0) return -1;
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(run.pid, &status, WNOHANG);
        if (r == run.pid) {
            run.pid = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        double t = (double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) * 1e-9;
        if (t > timeout) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &status, 0);
            run.pid = -1;
            return -1;
        }
        usleep(20000);
    }
}

inline void child_signal(const ChildRun &run, int sig)
{
    if (run.pid > 0) kill(run.pid, sig);
}

// Under AddressSanitizer the test process was started with the sanitizer runtime and
// the library that keeps run-time-loaded modules mapped preloaded (their list moved to
// SKARVO_TEST_PRELOAD). The program gets the same, so the leaks of Mesa and GLVND
// at its exit are matched by library name; a leak of the program's own is still
// reported. Empty when the build has no sanitizer.
inline std::string test_preload()
{
    const char *preload = getenv("SKARVO_TEST_PRELOAD");
    return preload ? preload : "";
}
