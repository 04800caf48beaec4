#include <csignal>
#include <cstdio>

#include "app/lib.hpp"

int main(int argc, char** argv) {
    // Log lines reach a pipe whole, and a closed pipe does not end the program.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGPIPE, SIG_IGN);
    velmora::run(argc, argv);
    return 0;
}
