#include "context/application_context.hpp"

namespace velmora {

ApplicationContext build_application_context() {
    ApplicationContext context;
    context.product_name = "VelmoraAI";
    context.version = "0.1.0";
    context.identifier = "ai.velmora.desktop";
    context.main_window = WindowConfig{"main", "index.html", "VelmoraAI", 1280.0, 720.0};
    return context;
}

}  // namespace velmora
