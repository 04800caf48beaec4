#include <gtest/gtest.h>

#include <cerrno>

#include "platform/child_process.hpp"

using velmora::ChildStartError;
using velmora::run_child;

TEST(ChildProcess, CollectsBothOutputsAndTheExitCode) {
    auto outcome = run_child("/bin/sh", {"-c", "printf 'out\\n'; printf 'err' >&2; exit 3"});
    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.out, "out\n");
    EXPECT_EQ(outcome.err, "err");

    // Arguments pass as they are: no shell sees them.
    auto echoed = run_child("/bin/echo", {"a b", "$HOME", "*;|"});
    EXPECT_TRUE(echoed.succeeded());
    EXPECT_EQ(echoed.out, "a b $HOME *;|\n");
}

TEST(ChildProcess, StandardInputIsEmptyAndLargeOutputsDoNotBlock) {
    auto cat = run_child("/bin/cat", {});
    EXPECT_TRUE(cat.succeeded());
    EXPECT_EQ(cat.out, "");

    // Several MiB on both pipes at once would fill a pipe that is not drained while running.
    auto big = run_child("/bin/sh", {"-c", "head -c 3000000 /dev/zero; head -c 5000000 /dev/zero >&2"});
    EXPECT_TRUE(big.succeeded());
    EXPECT_EQ(big.out.size(), 3000000u);
    EXPECT_EQ(big.err.size(), 5000000u);
}

TEST(ChildProcess, SignalAndStartFailures) {
    auto killed = run_child("/bin/sh", {"-c", "kill -TERM $$"});
    EXPECT_FALSE(killed.exit_code.has_value());
    EXPECT_FALSE(killed.succeeded());

    try {
        run_child("/nonexistent/ffmpeg", {"-version"});
        FAIL() << "started a missing program";
    } catch (const ChildStartError& e) {
        EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
        EXPECT_EQ(e.error_number(), ENOENT);
    }
}
