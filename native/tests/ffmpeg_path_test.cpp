/*
 * Checks where find_ffmpeg looks for the ffmpeg program, which candidate wins, and what its error
 * says when the search fails. Most tests build a fresh Tree, place small files at some of its
 * candidate paths, then pass bases() to the search. The expected answers come from the same Tree
 * methods that placed the files, so both sides share one temporary folder. Placing has to come
 * before the search, which looks at the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media_recorder/ffmpeg_path.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using velmora::ffmpeg_path::FfmpegPathError;
using velmora::ffmpeg_path::find_ffmpeg;
using velmora::ffmpeg_path::SearchBases;
using velmora::testing::TempDir;

namespace {

// A tree with a working directory "work" and an executable "root/app/bin/velmora".
struct Tree {
    TempDir dir;
    fs::path work() const { return dir.path() / "work"; }
    fs::path exe() const { return dir.path() / "root" / "app" / "bin" / "velmora"; }
    fs::path development() const { return work() / "native" / "binaries" / "linux" / "ffmpeg"; }
    fs::path resources() const { return dir.path() / "root" / "app" / "Resources" / "binaries" / "linux" / "ffmpeg"; }
    fs::path target() const { return dir.path() / "root" / "app" / "bin" / "binaries" / "linux" / "ffmpeg"; }
    // Two folders above the executable's own: from root/app/bin up to root/app, then to root.
    fs::path project_root() const { return dir.path() / "root" / "binaries" / "linux" / "ffmpeg"; }

    void place(const fs::path& file) const {
        fs::create_directories(file.parent_path());
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its mode is set.
        std::ofstream(file) << "#!/bin/sh\n";
        // Mode 0644 has no execute bit, so one seen after the search was set by find_ffmpeg.
        fs::permissions(file, fs::perms(0644));
    }
    SearchBases bases(bool development_build = true) const {
        SearchBases b;
        if (development_build) b.working_dir = work();
        // Just a path: no test creates this file, so the search must work without it.
        b.executable = exe();
        return b;
    }
};

}  // namespace

TEST(FfmpegPath, TheFirstExistingCandidateWinsAndIsMadeExecutable) {
    struct Case {
        const char* name;
        std::vector<fs::path (Tree::*)() const> present;
        fs::path (Tree::*chosen)() const;
    };
    // Each row's winner is missing from the rows below it, so together the rows pin the whole
    // order.
    const Case cases[] = {
        {"development before everything", {&Tree::development, &Tree::resources, &Tree::target}, &Tree::development},
        {"bundle resources before target", {&Tree::resources, &Tree::target}, &Tree::resources},
        {"target before project root", {&Tree::target, &Tree::project_root}, &Tree::target},
        {"project root last", {&Tree::project_root}, &Tree::project_root},
    };
    for (const auto& c : cases) {
        Tree tree;
        for (auto candidate : c.present) tree.place((tree.*candidate)());
        fs::path chosen = (tree.*c.chosen)();
        EXPECT_EQ(find_ffmpeg(tree.bases()), chosen) << c.name;
        EXPECT_NE(fs::status(chosen).permissions() & fs::perms::owner_exec, fs::perms::none) << c.name;
    }
}

TEST(FfmpegPath, AnInstalledProgramIgnoresTheWorkingDirectory) {
    Tree tree;
    // This file would win if the working directory were given, as the table above shows.
    tree.place(tree.development());
    tree.place(tree.project_root());
    EXPECT_EQ(find_ffmpeg(tree.bases(false)), tree.project_root());
}

TEST(FfmpegPath, NotFoundListsEveryCandidate) {
    Tree tree;
    try {
        find_ffmpeg(tree.bases());
        FAIL() << "found a program in an empty tree";
    } catch (const FfmpegPathError& e) {
        EXPECT_EQ(std::string(e.what()), "FFmpeg binary not found. Checked paths:\n- " + tree.development().string() +
                                             " (development)\n- " + tree.resources().string() +
                                             " (app bundle resources)\n- " + tree.target().string() + " (target)\n- " +
                                             tree.project_root().string() + " (project root)");
    }
    try {
        find_ffmpeg(tree.bases(false));
        FAIL() << "found a program in an empty tree";
    } catch (const FfmpegPathError& e) {
        // The line breaks on both sides pin a whole entry: the development line stays in the list,
        // with N/A for its path.
        EXPECT_TRUE(std::string(e.what()).find("\n- N/A (development)\n") != std::string::npos) << e.what();
    }
}

TEST(FfmpegPath, AnExecutableTooCloseToTheRoot) {
    // Its folder has one ancestor: no project root to look in, and no other error first.
    SearchBases bases{std::nullopt, "/velmora-nonexistent/velmora"};
    try {
        find_ffmpeg(bases);
        FAIL() << "found a program";
    } catch (const FfmpegPathError& e) {
        EXPECT_STREQ(e.what(), "Could not find project root");
    }
}
