#include "app/services/service_commands.h"

namespace brevix::app {

ServiceCommands::ServiceCommands(ServiceHost& host, ui::WindowModel& model, StartupProducts& products)
    : m_host(host), m_model(model), m_products(products) {}

}  // namespace brevix::app
