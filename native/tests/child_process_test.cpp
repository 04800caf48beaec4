/*
 * Checks two ways of running a program: `run_child`, which runs it to its end and hands back both
 * outputs, and RunningChild, which the caller feeds, waits for or kills step by step. Small shell
 * scripts provoke exit codes, signals, full pipes, missing programs and a time limit.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <csignal>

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
    // `cat` ends only at the end of its input, so an inherited, open standard input could leave
    // this call waiting.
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
    // `$$` is the shell itself; a child ended by a signal has no exit code, hence the empty
    // optional.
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

TEST(ChildProcess, AChildPastItsTimeLimitIsKilledAndSaysSo) {
    // `exec` puts sleep in the shell's place, so the kill hits the very process that holds the
    // pipes open.
    auto outcome = run_child("/bin/sh", {"-c", "printf started >&2; exec sleep 600"}, std::chrono::seconds(1));
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_FALSE(outcome.succeeded());
    // The note starts on a line of its own although the child's "started" had no line break.
    EXPECT_EQ(outcome.err, "started\n/bin/sh was killed: it did not end within 1 seconds\n");
}

TEST(RunningChild, InputReachesTheChildAndErrorOutputIsKept) {
    velmora::RunningChild child({"/bin/sh", "-c", "read x; echo \"got $x\" >&2; echo ignored"});
    EXPECT_TRUE(child.write_input("q\n"));
    child.close_input();
    EXPECT_FALSE(child.write_input("more"));
    int status = child.wait();
    // `wait` gives the raw wait status, which the W macros must decode.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(child.has_ended());
    // "ignored" went to standard output, which is not part of the error output.
    EXPECT_EQ(child.error_output(std::chrono::seconds(30)), "got q\n");
}

TEST(RunningChild, AChildThatWritesMoreThanAPipeHoldsIsNotStalled) {
    // 2 MB of error output before the child reads its input: unread, the child would block.
    velmora::RunningChild child(
        {"/bin/sh", "-c", "head -c 2000000 /dev/zero | tr '\\0' x >&2; echo end >&2; read x; exit 7"});
    EXPECT_TRUE(child.write_input("q\n"));
    int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    std::string err = child.error_output(std::chrono::seconds(30));
    // The child wrote 2000004 bytes; only the last `stderr_limit` are kept, so the closing "end"
    // survives.
    EXPECT_EQ(err.size(), velmora::RunningChild::stderr_limit);
    EXPECT_TRUE(err.ends_with("xxxend\n"));
}

TEST(RunningChild, KillEndsAChildThatIgnoresItsInput) {
    velmora::RunningChild child({"/bin/sleep", "1000"});
    EXPECT_FALSE(child.has_ended());
    // The result is left unchecked: sleep does not read its input, and only the kill matters here.
    child.write_input("q");
    child.kill();
    int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    try {
        // A failed start throws from the constructor, so no object is left to wait for.
        velmora::RunningChild missing({"/nonexistent/ffmpeg"});
        FAIL() << "started a missing program";
    } catch (const ChildStartError& e) {
        EXPECT_EQ(e.error_number(), ENOENT);
    }
}
