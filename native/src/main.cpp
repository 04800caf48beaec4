#include <cstdio>

#include "app/lib.hpp"
#include "platform/files.hpp"

int main(int argc, char** argv) {
    // Log lines reach a pipe whole; a closed pipe or a file-size limit fails a write, not the program.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    velmora::ignore_write_signals();
    velmora::run(argc, argv);
    return 0;
}
