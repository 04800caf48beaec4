/*
 * Keeps command bodies by name and turns each call to a known one into an Answer for its Resolver.
 * Dispatch runs a Sync body on the caller's thread and posts the others to the pool; both ways go
 * through run_body, which turns exceptions into error answers.
 */
#include "command/command_table.hpp"

#include <memory>
#include <stdexcept>

namespace velmora {

void CommandTable::add(std::string name, CommandMode mode, CommandBody body) {
    // emplace leaves an existing entry untouched, so a repeated name throws and the first body
    // stays.
    if (!commands_.emplace(std::move(name), Entry{mode, std::move(body)}).second)
        throw std::logic_error("command registered twice");
}

bool CommandTable::contains(std::string_view name) const {
    return commands_.find(std::string(name)) != commands_.end();
}

Answer run_body(const CommandBody& body, const Args& args, CommandContext& context) {
    try {
        return {true, to_compact(body(args, context))};
    } catch (const std::exception& e) {
        return {false, e.what()};
    } catch (...) {
        return {false, "internal error in command " + args.command()};
    }
}

bool CommandTable::dispatch(const std::string& name, Json args, Resolver resolve, CommandContext& context,
                            WorkerPool& pool) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return false;
    // Pool tasks hold this reference: an unordered_map keeps its elements in place when it grows.
    const Entry& entry = it->second;
    if (entry.mode == CommandMode::Sync) {
        resolve(run_body(entry.body, Args(name, std::move(args)), context));
        return true;
    }
    // The context outlives every task: the shell and the driver join the pool before dropping it.
    pool.post([&entry, &context, call = std::make_shared<Args>(name, std::move(args)), resolve = std::move(resolve)] {
        resolve(run_body(entry.body, *call, context));
    });
    return true;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace velmora
