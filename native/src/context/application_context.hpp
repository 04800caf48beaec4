#pragma once
#include <string>

namespace velmora {

struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    double width = 0;
    double height = 0;
};

// The read-only record the shell opens the application from; fixed at build time.
struct ApplicationContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig main_window;
};

// Builds the context from constants. Called once, on the context thread.
ApplicationContext build_application_context();

}  // namespace velmora
