/*
 * Runs real child processes through run_to_completion and checks the ProcessResult after a normal
 * exit, an empty input and a death by signal, then the SpawnError for a program that cannot be
 * found.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/process.hpp"

using velmora::ProcessResult;
using velmora::run_to_completion;
using velmora::SpawnError;

TEST(RunToCompletion, CollectsBothOutputsAndTheStatus) {
    ProcessResult r = run_to_completion({"sh", "-c", "printf 'out\\0x'; printf err >&2; exit 3"});
    EXPECT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 3);
    EXPECT_FALSE(r.success());
    // The explicit length of 5 keeps the zero byte; built from the literal alone, the expected
    // string would end after "out".
    EXPECT_EQ(r.out, std::string("out\0x", 5));
    EXPECT_EQ(r.err, "err");

    // Standard input is empty: a reader sees its end at once.
    r = run_to_completion({"cat"});
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out, "");

    r = run_to_completion({"sh", "-c", "kill -KILL $$"});
    EXPECT_FALSE(r.exited());
    EXPECT_EQ(r.exit_code(), -1);
    EXPECT_FALSE(r.success());
}

TEST(RunToCompletion, AMissingProgramIsASpawnErrorWithTheSystemText) {
    // A path is tried directly, a bare name is looked up on the search path; both have to end in
    // ENOENT.
    for (const char* program : {"/nonexistent/velmora-no-such-program", "velmora-no-such-program"}) {
        try {
            run_to_completion({program, "-version"});
            ADD_FAILURE() << program << " started";
        } catch (const SpawnError& e) {
            EXPECT_EQ(e.error_number(), ENOENT) << program;
            EXPECT_STREQ(e.what(), "No such file or directory (os error 2)") << program;
        }
    }
}
