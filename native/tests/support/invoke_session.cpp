/*
 * Keeps one driver process running and talks to it over two pipes, a line per command and a line
 * per answer. The constructor forks the child, call writes a line and reads until something other
 * than an event arrives, and the destructor ends the input, drains the output and reaps the child.
 * Calls must not overlap, as the streams and events_ are shared without a lock.
 */
#include "support/invoke_session.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace velmora::testing {

InvokeSession::InvokeSession(const std::vector<std::string>& env, const std::filesystem::path& log_file) {
    // The environment is prepared before the fork: the child only rewires and runs the driver.
    std::vector<std::string> vars(env);
    for (char** e = environ; *e != nullptr; ++e) {
        std::string v(*e);
        bool replaced = false;
        // Names are compared with their '=', so HOME= does not match HOMEX=.
        for (const std::string& o : env)
            replaced = replaced || v.substr(0, v.find('=') + 1) == o.substr(0, o.find('=') + 1);
        if (!replaced) vars.push_back(v);
    }
    std::vector<char*> envp;
    // envp points into vars, which must not change from here on.
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(VELMORA_INVOKE), nullptr};

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(log, 2);
        // A copy of in[1] left open in the child would keep it from seeing the end of its own
        // input.
        close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(log);
        execve(VELMORA_INVOKE, argv, envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
}

InvokeSession::~InvokeSession() {
    if (to_) fclose(to_);
    char* line = nullptr;
    std::size_t size = 0;
    // Reading on lets a driver that still writes finish, where a full pipe would block it and the
    // waitpid below.
    while (from_ && getline(&line, &size, from_) > 0) {
    }
    free(line);
    if (from_) fclose(from_);
    int status;
    if (pid_ > 0) waitpid(pid_, &status, 0);
}

std::string InvokeSession::call(const std::string& command) {
    fprintf(to_, "%s\n", command.c_str());
    fflush(to_);
    char* raw = nullptr;
    std::size_t size = 0;
    std::string answer = "(driver ended)";
    while (getline(&raw, &size, from_) > 0) {
        std::string line(raw);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.rfind("EVENT ", 0) == 0) {
            events_.push_back(line);
            continue;
        }
        answer = line;
        break;
    }
    free(raw);
    return answer;
}

}  // namespace velmora::testing
