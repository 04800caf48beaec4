#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "command/app_handle.hpp"
#include "command/args.hpp"
#include "command/worker_pool.hpp"
#include "platform/guarded.hpp"
#include "platform/json.hpp"

namespace velmora {

class AudioRecorder;
class VideoRecorder;

// Everything a command body may use: the shell handle and the two shared recorders.
struct CommandContext {
    AppHandle& app;
    Shared<AudioRecorder> audio;
    Shared<VideoRecorder> video;
};

// The single answer to one call: a compact JSON value, or an error text.
struct Answer {
    bool ok;
    std::string text;
};
using Resolver = std::function<void(Answer)>;

// A command body: reads its arguments, returns its value, throws CommandError on failure.
using CommandBody = std::function<Json(const Args&, CommandContext&)>;

enum class CommandMode { Sync, Async };

class CommandTable {
public:
    void add(std::string name, CommandMode mode, CommandBody body);
    bool contains(std::string_view name) const;
    std::size_t size() const { return commands_.size(); }

    // Runs a command by exact name. Synchronous commands answer before this returns; the others
    // answer from a pool task. Returns false, answering nothing, for a name that is no command.
    bool dispatch(const std::string& name, Json args, Resolver resolve, CommandContext& context,
                  WorkerPool& pool) const;

private:
    struct Entry {
        CommandMode mode;
        CommandBody body;
    };
    std::unordered_map<std::string, Entry> commands_;
};

// Runs a body and turns its outcome into exactly one answer, whatever it throws.
Answer run_body(const CommandBody& body, const Args& args, CommandContext& context);

// The not-found text for a name that no command bears.
std::string command_not_found(std::string_view name);

}  // namespace velmora
