// Runs a command and writes its peak resident size in KiB to the file named
// by the first argument; exits with the command's status. The command is
// started from this small process, so its peak does not include the pages
// of a large parent that forked it.
#define _DEFAULT_SOURCE /* wait4 */
#include <errno.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 127;
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int raw = 0;
    struct rusage usage;
    while (wait4(pid, &raw, 0, &usage) < 0) {
        if (errno != EINTR) return 127;
    }
    FILE* f = fopen(argv[1], "w");
    if (!f) return 127;
    fprintf(f, "%ld\n", usage.ru_maxrss);
    fclose(f);
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    return 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
}
